import QtQuick
import Kavru.Conversations

// The start-chat form in its dialog form.
StartChatBody {
    inDialog: true
}
