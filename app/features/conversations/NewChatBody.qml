import QtQuick
import Kavru.Design
import Kavru.Conversations

// Gets or creates the conversation with one user after its first frame:
// a spinner with "Starting the chat…" in a dialog, a centred spinner on
// its page.
Item {
    id: body
    objectName: "new-chat-body"
    property NewChatFacade facade
    property bool inDialog: false
    signal succeeded(string conversationId)
    signal failed(string text)
    implicitHeight: inDialog ? row.height : 120
    width: parent ? parent.width : 360

    Connections {
        target: body.facade
        function onSucceeded(id) { body.succeeded(id) }
        function onFailed(text) { body.failed(text) }
    }
    Component.onCompleted: Qt.callLater(() => { if (body.facade) body.facade.start() })

    Row {
        id: row
        visible: body.inDialog
        spacing: 12
        KBusyIndicator { size: 16; anchors.verticalCenter: parent.verticalCenter }
        StyledText { text: ConversationsTexts.startingChat; anchors.verticalCenter: parent.verticalCenter }
    }
    KBusyIndicator {
        visible: !body.inDialog
        anchors.centerIn: parent
    }
}
