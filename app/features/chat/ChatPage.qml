import QtQuick
import Kavru.Design
import Kavru.Conversations
import Kavru.Chat

// The compact layout's page of one conversation: a plain header until the
// conversation is known, then the conversation's header, and the view.
Item {
    id: page
    objectName: "chat-page"
    required property ChatViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: chatView.primaryFlickable

    Item {
        id: header
        width: parent.width
        height: page.facade.hasPageFacts ? known.height : plain.height

        PaneHeader {
            id: plain
            objectName: "chat-header-plain"
            visible: !page.facade.hasPageFacts
            width: parent.width
            title: ""
            backButton: backControl
        }

        ConversationHeader {
            id: known
            visible: page.facade.hasPageFacts
            width: parent.width
            conversationId: page.facade.conversationId
            conversationTitle: page.facade.pageTitle
            isGroup: page.facade.pageIsGroup
            peerId: page.facade.pagePeerId
            memberCount: page.facade.pageMemberCount
            dense: page.facade.wide
            infoOpen: false
            leading: backControl
        }
    }

    Component {
        id: backControl
        KButton {
            objectName: "chat-back"
            kind: "icon"
            iconName: "chevron_left"
            hoverLabel: ConversationsTexts.chats
            onClicked: page.facade.back()
        }
    }

    ChatView {
        id: chatView
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        facade: page.facade
    }
}
