import QtQuick
import Kavru.Design
import Kavru.Conversations

// "/chat/new/:participantId": the creation step as a page. Success opens
// the conversation; a failure is a toast and the page goes back.
Rectangle {
    id: page
    objectName: "new-chat-page"
    required property NewChatFacade facade
    property var route: null
    color: Theme.colors.canvas

    NewChatBody {
        anchors.fill: parent
        facade: page.facade
        onSucceeded: (id) => page.facade.openCreated(id)
        onFailed: (text) => {
            Surfaces.showToast(page, text, true)
            page.facade.leave()
        }
    }
}
