import QtQuick
import Kavru.Groups

// Follows one user's presence while they are a friend. `dot` is the
// avatar dot ("none" for anyone who is not a friend), `presenceState` the
// state ("" for none) and `word` its word in the view language. With a
// `builder` it shows what the builder makes; the built item gets `dot`,
// `presenceState` and `word` when it declares them.
Loader {
    id: root
    property string userId: ""
    property Component builder: null
    property string dot: "none"
    property string presenceState: ""
    property string word: ""
    property bool lastIsFriend: false
    readonly property FriendPresenceLink link: FriendPresenceLink {}
    readonly property FriendPresenceSource presences: link.source

    function refresh() {
        lastIsFriend = presences.isFriend(userId)
        dot = presences.dotOf(userId)
        presenceState = presences.stateOf(userId)
        word = presences.wordOf(userId)
        if (item) push()
    }
    function push() {
        if (item.hasOwnProperty("dot")) item.dot = dot
        if (item.hasOwnProperty("presenceState")) item.presenceState = presenceState
        if (item.hasOwnProperty("word")) item.word = word
    }

    sourceComponent: builder
    onLoaded: push()
    onUserIdChanged: refresh()
    Component.onCompleted: refresh()

    Connections {
        target: root.presences
        function onPresenceChanged(changedId) {
            if (changedId === root.userId)
                root.refresh()
        }
        function onFriendsChanged() {
            if (root.presences.isFriend(root.userId) !== root.lastIsFriend)
                root.refresh()
        }
    }
    Connections {
        target: GroupsTexts
        function onValueChanged() { root.word = root.presences.wordOf(root.userId) }
    }
}
