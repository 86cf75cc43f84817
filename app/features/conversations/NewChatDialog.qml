import QtQuick
import Kavru.Design
import Kavru.Conversations

// The new-chat step in a form dialog titled "New chat"; it closes with
// {conversationId} or {failure}.
FormDialogFrame {
    id: frame
    property alias facade: newChat.facade
    title: ConversationsTexts.newChat
    NewChatBody {
        id: newChat
        width: frame.width - 48
        x: 24
        inDialog: true
        onSucceeded: (id) => { if (frame.host) frame.host.finish({ conversationId: id }) }
        onFailed: (text) => { if (frame.host) frame.host.finish({ failure: text }) }
    }
}
