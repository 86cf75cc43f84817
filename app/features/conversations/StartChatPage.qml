import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Conversations

// "/chat/start": the start-chat form as a page; the resolved user's
// new-chat page goes on top of it.
Rectangle {
    id: page
    objectName: "start-chat-page"
    required property StartChatFacade facade
    property var route: null
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: ConversationsTexts.newChat
        backButton: Component {
            KButton {
                objectName: "start-chat-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
    }
    StartChatBody {
        x: 24
        y: header.height + 24
        width: Math.min(page.width - 48, 480)
        facade: page.facade
        onResolvedUser: (userId) => page.facade.openNewChat(userId)
        Component.onCompleted: forceActiveFocus()
    }
}
