import QtQuick
import Kavru.Design
import Kavru.Friends

// A friend: the avatar with the presence dot, the name, the handle and the
// presence word. A tap opens the chat; the row's actions menu holds
// "Message", "Call", "Video call" and "Unfriend".
ContextMenuRegion {
    id: row
    required property string userId
    required property string username
    required property string dot
    required property string word
    readonly property string shownName: identity.fallbackName
    property var verbs: null
    signal openAsked()
    objectName: "friend-row-" + userId
    height: Math.max(64, texts.implicitHeight + 16)
    rowActions: row.verbs

    TapHandler {
        onTapped: if (!row.longPressed) row.openAsked()
    }
    UserAvatar {
        objectName: "friend-avatar-" + row.userId
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        userId: row.userId
        name: identity.fallbackName
        size: 40
        dot: row.dot
    }
    Column {
        id: texts
        x: 72
        width: parent.width - x - 16
        anchors.verticalCenter: parent.verticalCenter
        UserIdentity {
            id: identity
            width: parent.width
            userId: row.userId
            username: row.username
        }
        StyledText {
            objectName: "friend-presence-" + row.userId
            width: parent.width
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            text: row.word
        }
    }
}
