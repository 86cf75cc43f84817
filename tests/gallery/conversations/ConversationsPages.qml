import QtQuick
import Kavru.Design
import Kavru.Conversations

// The conversation screens' gallery pages over fakes (ConversationScreens):
// the list with the new-device banner and unread rows, the empty list, the
// list that could not load, the workspace with a group selected and its
// info open, the header's variants and the start-chat form.
QtObject {
    id: pages

    readonly property double now: new Date(2026, 2, 14, 12, 0).getTime()

    function seed() {
        ConversationScreens.reset()
        ConversationScreens.setNow(pages.now)
        ConversationScreens.addConversation("c-ayse", "Ayşe Yılmaz", "u-ayse", -1, 3, pages.now - 600 * 1000)
        ConversationScreens.addConversation("c-hikers", "Hikers <b>club</b>", "", 4, 0, pages.now - 3 * 3600 * 1000)
        ConversationScreens.addConversation("c-kemal", "Kemal Demir", "u-kemal", -1, 0, pages.now - 2 * 86400 * 1000)
        ConversationScreens.addConversation("c-group", "", "", 3, 12, pages.now - 5 * 86400 * 1000)
    }

    readonly property Component listRows: Component {
        ConversationListPage {
            Component.onCompleted: {}
            facade: {
                pages.seed()
                ConversationScreens.showDeviceBanner()
                return ConversationScreens.listFacade()
            }
        }
    }
    readonly property Component listEmpty: Component {
        ConversationListPage {
            facade: {
                ConversationScreens.reset()
                return ConversationScreens.listFacade()
            }
        }
    }
    readonly property Component listError: Component {
        ConversationListPage {
            facade: {
                ConversationScreens.reset()
                ConversationScreens.goOffline()
                return ConversationScreens.listFacade()
            }
        }
    }
    readonly property Component workspace: Component {
        ChatWorkspace {
            id: ws
            facade: {
                pages.seed()
                const made = ConversationScreens.listFacade()
                made.load()
                ConversationScreens.select("c-hikers")
                made.toggleInfo()
                return made
            }
        }
    }
    readonly property Component headers: Component {
        Flickable {
            contentHeight: column.height + 32
            Column {
                id: column
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                ConversationHeader {
                    width: parent.width
                    verbs: ConversationScreens.headerVerbs()
                    conversationId: "c-ayse"; conversationTitle: "Ayşe Yılmaz"; peerId: "u-ayse"
                }
                ConversationHeader {
                    width: parent.width
                    verbs: ConversationScreens.headerVerbs()
                    conversationId: "c-blocked"; conversationTitle: "Blocked person"; peerId: "u2"
                }
                ConversationHeader {
                    width: parent.width
                    verbs: ConversationScreens.headerVerbs()
                    conversationId: "c-hikers"; conversationTitle: "Hikers <b>club</b>"; isGroup: true; memberCount: 4
                    infoOpen: true
                }
                ConversationHeader {
                    width: parent.width
                    verbs: ConversationScreens.headerVerbs()
                    conversationId: "c-group"; conversationTitle: "Group (3)"; isGroup: true
                }
                ConversationHeader {
                    width: parent.width
                    verbs: ConversationScreens.headerVerbs()
                    dense: true
                    conversationId: "c-kemal"; conversationTitle: "Kemal Demir"; peerId: "u-kemal"
                    leading: Component { KButton { kind: "icon"; iconName: "chevron_left" } }
                }
            }
        }
    }
    readonly property Component startChat: Component {
        Item {
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(420, parent.width - 32)
                height: body.implicitHeight
                radius: 12
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                StartChatBody {
                    id: body
                    width: parent.width
                    inDialog: true
                    facade: ConversationScreens.startChatFacade()
                    Component.onCompleted: facade.submit("nobody")
                }
            }
        }
    }

    readonly property var list: [listRows, listEmpty, listError, workspace, headers, startChat]
}
