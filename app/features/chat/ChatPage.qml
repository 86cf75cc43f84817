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

    // The page's layout follows its window: wide whenever the window is not
    // compact, so a page kept while the window grows shows the hover strip.
    Binding {
        target: page.facade
        property: "wide"
        value: !Surfaces.isCompactAt(page)
    }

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
            backButton: backComponent
        }

        ConversationHeader {
            id: known
            verbs: page.facade.conversationVerbs
            visible: page.facade.hasPageFacts
            width: parent.width
            conversationId: page.facade.conversationId
            conversationTitle: page.facade.pageTitle
            isGroup: page.facade.pageIsGroup
            peerId: page.facade.pagePeerId
            memberCount: page.facade.pageMemberCount
            dense: page.facade.wide
            infoOpen: false
            leading: backComponent
        }
    }

    Component {
        id: backComponent
        KButton {
            objectName: "chat-back"
            kind: "icon"
            iconName: "chevron_left"
            hoverLabel: ChatTexts.back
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
