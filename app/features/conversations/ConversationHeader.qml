import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Groups
import Kavru.Conversations

// The title bar of an open conversation: who it is with and their presence
// or the group's size, the call buttons of a direct conversation, a group's
// info, the peer's profile on a title click, and the conversation's verbs
// as the title's context menu. 48 high when dense, else 56 for a group
// without a member count and 64 otherwise.
PaneHeader {
    id: header
    objectName: "conversation-header"
    // The screen's conversation verbs (its facade's).
    required property QtObject verbs
    property string conversationId: ""
    property bool isGroup: false
    property string peerId: ""
    // -1 without one.
    property int memberCount: -1
    property Component leading: null
    property bool dense: false
    // Run by the group info action; without it the group info page opens.
    property var groupInfoAction: null
    property bool infoOpen: false
    // The peer's presence while a friend: the avatar dot and the word.
    readonly property string presenceDot: presence.dot
    readonly property string presenceWord: presence.word

    readonly property bool peerDeleted: !isGroup && liveName.deleted
    readonly property bool peerBlocked: !isGroup && verbs.revision >= 0 && verbs.peerBlocked(peerId)
    readonly property bool callsShown: !isGroup && !peerDeleted && !peerBlocked

    function groupInfo() {
        if (typeof header.groupInfoAction === "function") header.groupInfoAction()
        else header.verbs.openGroupInfo(header.conversationId)
    }

    title: isGroup ? conversationTitle : liveName.name
    property string conversationTitle: ""
    subtitle: verbs.revision >= 0 ? verbs.headerSubtitle(isGroup, memberCount, presenceWord) : ""
    compact: dense
    reserveSubtitle: !(isGroup && memberCount < 0)
    height: verbs.headerHeight(dense, isGroup, memberCount)
    backButton: leading
    leadingPicture: isGroup ? groupPicture : peerPicture
    titleMark: lockMark
    titleTapAction: !isGroup && peerId.length > 0 ? function () { header.verbs.openProfile(header.peerId, true) } : null
    titleMenu: isGroup || peerId.length > 0 ? function (context) {
        return ConversationMenus.conversationActions(context, header.verbs, header.conversationId, header.isGroup,
                                                     header.peerId, {
            fromConversation: true,
            onGroupInfo: function () { if (!header.infoOpen) header.groupInfo() }
        })
    } : null

    FriendPresence {
        id: presence
        userId: header.isGroup ? "" : header.peerId
    }
    UserNameSource {
        id: liveName
        userId: header.isGroup ? "" : header.peerId
        fallbackName: header.conversationTitle
        language: Theme.language
    }

    Component {
        id: groupPicture
        IconAvatar { kind: "group"; ownerId: header.conversationId; name: header.title; size: 32 }
    }
    Component {
        id: peerPicture
        UserAvatar { userId: header.peerId; name: header.title; size: 32; dot: header.presenceDot }
    }
    Component {
        id: lockMark
        RoomHeaderGlyph { kind: "directOrGroup" }
    }

    HeaderAction {
        objectName: "chat-call"
        visible: header.callsShown
        iconName: "call"
        label: header.verbs.revision >= 0 ? header.verbs.callTooltip(ConversationsTexts.call) : ""
        callback: function () { ConversationMenus.placeCall(header, header.verbs, header.conversationId, false) }
    }
    HeaderAction {
        objectName: "chat-video-call"
        visible: header.callsShown
        iconName: "videocam"
        label: header.verbs.revision >= 0 ? header.verbs.callTooltip(ConversationsTexts.videoCall) : ""
        callback: function () { ConversationMenus.placeCall(header, header.verbs, header.conversationId, true) }
    }
    HeaderAction {
        objectName: "chat-group-info"
        visible: header.isGroup
        iconName: "info"
        label: ConversationsTexts.groupInfo
        active: header.infoOpen
        callback: function () { header.groupInfo() }
    }
}
