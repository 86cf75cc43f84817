import QtQuick
import Kavru.Design
import Kavru.Chat

// The compact layout's page of one conversation: a header and the view.
Item {
    id: page
    objectName: "chat-page"
    required property ChatViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: chatView.primaryFlickable

    PaneHeader {
        id: header
        objectName: page.facade.hasPageFacts ? "chat-header" : "chat-header-plain"
        width: parent.width
        title: page.facade.hasPageFacts ? page.facade.pageTitle : ""
        compact: !page.facade.wide
    }

    ChatView {
        id: chatView
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        facade: page.facade
    }
}
