import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Conversations

// "/home": on a compact window the conversation list page (header "Chats"
// with the command menu and the new-conversation verbs over the list);
// wider, the chat workspace and nothing else. It asks the list holder to
// load after its first frame.
Rectangle {
    id: page
    objectName: "conversation-list-page"
    required property ConversationListFacade facade
    property var route: null
    readonly property bool compact: Design.isCompact(width, height)
    readonly property Flickable primaryFlickable: compact && compactLoader.item ? compactLoader.item.flickable : null
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => page.facade.load())

    // Only the form the window shows is made: a hidden list would still
    // make the delegates of its rows. A page not given its size yet shows
    // neither form.
    Loader {
        id: compactLoader
        active: page.compact && page.width > 0 && page.height > 0
        anchors.fill: parent
        sourceComponent: Item {
            readonly property Flickable flickable: pageList.flickable
            PaneHeader {
                id: header
                width: parent.width
                title: ConversationsTexts.chats
                scrollSource: pageList.flickable
                CommandMenuButton { route: page.route }
                HeaderAction {
                    objectName: "new-conversation"
                    iconName: "add"
                    label: ConversationsTexts.newChatOrGroup
                    callback: function () {
                        Surfaces.showRowActions(header, ConversationMenus.newConversationActions(
                                                    page, page.facade.flows, page.facade.conversationVerbs), {})
                    }
                }
            }
            ConversationListView {
                id: pageList
                y: header.height
                width: parent.width
                height: parent.height - y
                facade: page.facade
                dense: false
                openAction: function (id) { page.facade.open(id, true) }
            }
        }
    }

    Loader {
        active: !page.compact
        anchors.fill: parent
        sourceComponent: ChatWorkspace { facade: page.facade }
    }
}
