import QtQuick
import Kavru.Design
import Kavru.Groups
import Kavru.Conversations

// One conversation of the list: avatar (a group's picture with a group
// badge, or the peer's with their presence dot), the title (a direct row
// follows the peer's live name), the subtitle, the time and the unread
// badge. Unread rows are emphasised; the verbs are its context menu, and
// in the dense column its first two harmless verbs show on hover.
DesignRow {
    id: tile
    objectName: "conversation-row-" + conversationId
    property string conversationId: ""
    property string rowTitle: ""
    property string rowSubtitle: ""
    property string timeLabel: ""
    property int unreadCount: 0
    property bool isGroup: false
    property string peerId: ""
    property var openAction: null
    // The list's conversation verbs (its facade's).
    required property QtObject conversationVerbs
    // The peer's avatar dot while a friend.
    readonly property string presenceDot: presence.dot

    readonly property real avatarSize: dense ? 32 : 40
    readonly property var verbs: conversationVerbs.revision >= 0
        ? ConversationMenus.conversationActions(tile, conversationVerbs, conversationId, isGroup, peerId, {}) : []

    title: isGroup ? rowTitle : liveName.name
    subtitle: rowSubtitle
    emphasised: unreadCount > 0
    tapAction: function () { if (typeof tile.openAction === "function") tile.openAction(tile.conversationId) }
    actions: verbs
    hoverActions: dense ? verbs.filter((verb) => !verb.destructive).slice(0, 2) : []

    FriendPresence {
        id: presence
        userId: tile.isGroup ? "" : tile.peerId
    }
    UserNameSource {
        id: liveName
        userId: tile.isGroup ? "" : tile.peerId
        fallbackName: tile.rowTitle
        language: Theme.language
    }

    // Only the avatar the row shows is made: a long list makes many rows.
    leading: isGroup ? groupAvatar : peerAvatar
    Component {
        id: groupAvatar
        Item {
            width: tile.avatarSize
            height: tile.avatarSize
            IconAvatar {
                kind: "group"
                ownerId: tile.conversationId
                name: tile.title
                size: tile.avatarSize
            }
            Rectangle {
                objectName: "conversation-group-badge"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: -2
                width: 16
                height: 16
                radius: 8
                color: Theme.colors.surface
                KIcon { anchors.centerIn: parent; name: "group"; size: 11; color: Theme.colors.textMuted }
            }
        }
    }
    Component {
        id: peerAvatar
        Item {
            width: tile.avatarSize
            height: tile.avatarSize
            UserAvatar {
                userId: tile.peerId
                name: tile.title
                size: tile.avatarSize
                dot: tile.presenceDot
            }
        }
    }
    trailing: Component {
        Column {
            spacing: 4
            StyledText {
                objectName: "conversation-time"
                anchors.right: parent.right
                visible: tile.timeLabel.length > 0
                text: tile.timeLabel
                textStyle: "caption"
                color: tile.unreadCount >= 1 ? Theme.colors.text : Theme.colors.textMuted
            }
            Item {
                anchors.right: parent.right
                width: badge.width
                height: badge.height
                CountBadge {
                    id: badge
                    objectName: "conversation-unread"
                    visible: tile.unreadCount >= 1
                    count: tile.unreadCount
                    tone: "personal"
                }
            }
        }
    }
}
