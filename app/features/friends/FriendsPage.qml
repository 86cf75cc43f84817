import QtQuick
import Kavru.Design
import Kavru.Conversations
import Kavru.Friends

// "/friends": the requests received and sent, then the friends with their
// presence and the All / Online choice. Placeholder rows until the lists
// count as loaded; the empty state when there is nobody. On a compact
// window pulling the list down past its top refreshes it.
Rectangle {
    id: page
    objectName: "friends-page"
    required property FriendsPageFacade facade
    property var route: null
    readonly property bool compact: Design.isCompact(width, height)
    readonly property Flickable primaryFlickable: list
    color: Theme.colors.canvas

    function openAddFriendSheet() {
        return Surfaces.showAdaptiveSheet(page, addFriendSheet, { maxWidth: 420, properties: { form: page.facade.addFriendForm() } })
    }

    function confirmUnfriend(userId, name) {
        Surfaces.showConfirm(page, FriendsTexts.unfriendTitle, page.facade.unfriendQuestion(name), FriendsTexts.remove,
                             { confirmKey: "friends-unfriend-confirm", cancelKey: "friends-unfriend-cancel" },
                             (confirmed) => { if (confirmed) page.facade.unfriend(userId, null) })
    }

    function placeCall(userId, video) {
        page.facade.placeCall(page, userId, video, (text) => {
            if (text && text.length > 0) Surfaces.showToast(page, text, true)
        })
    }

    Component {
        id: addFriendSheet
        AddFriendSheet {}
    }

    Connections {
        target: page.facade
        function onRefusal(text) {
            Toasts.clear()
            Surfaces.showToast(page, text, true)
        }
    }

    PaneHeader {
        id: header
        width: parent.width
        title: FriendsTexts.title
        scrollSource: list
        HeaderAction {
            objectName: "friends-add"
            iconName: "person_add"
            label: FriendsTexts.addFriendTooltip
            callback: function () { page.openAddFriendSheet() }
        }
    }

    SkeletonRows {
        objectName: "friends-skeleton"
        visible: !page.facade.loaded
        y: header.height
        width: parent.width
        count: 3
    }

    Flickable {
        id: list
        objectName: "friends-list"
        visible: page.facade.loaded
        y: header.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: Math.max(column.height, height + 1)
        boundsBehavior: page.compact ? Flickable.DragOverBounds : Flickable.StopAtBounds
        onDragEnded: if (page.compact && verticalOvershoot < -64) page.facade.refresh()

        KBusyIndicator {
            objectName: "friends-refreshing"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            size: 24
            running: page.facade.refreshing
            visible: running
        }

        Column {
            id: column
            width: list.width

            Item {
                objectName: "friends-empty"
                visible: page.facade.empty
                width: parent.width
                height: list.height
                Column {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 360)
                    spacing: 12
                    KIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "group"
                        size: 48
                        color: Theme.colors.textFaint
                    }
                    StyledText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textStyle: "heading"
                        text: FriendsTexts.emptyTitle
                    }
                    StyledText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Theme.colors.textMuted
                        text: FriendsTexts.emptyLine
                    }
                    KButton {
                        objectName: "friends-empty-add"
                        anchors.horizontalCenter: parent.horizontalCenter
                        kind: "filled"
                        iconName: "person_add"
                        text: FriendsTexts.addAFriend
                        onClicked: page.openAddFriendSheet()
                    }
                }
            }

            SectionLabel {
                objectName: "friends-requests-header"
                visible: page.facade.showsRequests
                width: parent.width
                text: FriendsTexts.requests
            }
            Repeater {
                model: page.facade.incoming
                delegate: FriendRequestRow {
                    width: column.width
                    incoming: true
                    onAcceptAsked: page.facade.accept(userId)
                    onDeclineAsked: page.facade.decline(userId)
                }
            }
            Repeater {
                model: page.facade.outgoing
                delegate: FriendRequestRow {
                    width: column.width
                    incoming: false
                    onCancelAsked: page.facade.cancel(userId)
                }
            }

            Column {
                objectName: "friends-section"
                visible: page.facade.showsFriends
                width: parent.width
                SectionLabel {
                    objectName: "friends-header"
                    width: parent.width
                    text: FriendsTexts.friendsHeader
                }
                SegmentedControl {
                    objectName: "friends-filter"
                    x: 16
                    options: [
                        { value: false, label: FriendsTexts.all, key: "friends-filter-all" },
                        { value: true, label: FriendsTexts.online, key: "friends-filter-online" }
                    ]
                    selectedValue: page.facade.onlineOnly
                    changeAction: (value) => page.facade.setOnlineOnly(value)
                }
                Item { width: 1; height: 8 }
                Repeater {
                    model: page.facade.friends
                    delegate: FriendRow {
                        width: column.width
                        onOpenAsked: ConversationMenus.showNewChat(page, page.facade.flows, userId)
                        verbs: (r) => [
                            { label: FriendsTexts.message, icon: "chat_bubble", key: "friend-message",
                              action: () => ConversationMenus.showNewChat(page, page.facade.flows, userId) },
                            { label: FriendsTexts.call, icon: "call", key: "friend-call",
                              action: () => page.placeCall(userId, false) },
                            { label: FriendsTexts.videoCall, icon: "videocam", key: "friend-video-call",
                              action: () => page.placeCall(userId, true) },
                            { label: FriendsTexts.unfriend, icon: "person_remove", key: "friend-unfriend",
                              destructive: true, action: () => page.confirmUnfriend(userId, shownName) }
                        ]
                    }
                }
            }
        }
    }
}
