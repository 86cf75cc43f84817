import QtQuick
import Kavru.Design
import Kavru.Conversations

// The start-chat form: a username (or a user id) becomes the id of the
// person to chat with. In a dialog it has its title and "Cancel" and takes
// the focus at once; it closes with the resolved id.
FocusScope {
    id: body
    objectName: "start-chat-body"
    property StartChatFacade facade
    property bool inDialog: false
    property var host: null
    // The page form: what to do with the resolved id.
    signal resolvedUser(string userId)
    implicitHeight: column.height + (inDialog ? 48 : 0)
    width: parent ? parent.width : 420
    focus: true

    Component.onCompleted: if (inDialog) field.forceActiveFocus()
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (body.inDialog && !body.facade.busy && body.host) body.host.finish(undefined)
    }

    Connections {
        target: body.facade
        function onResolved(userId) {
            if (body.inDialog && body.host) body.host.finish(userId)
            else body.resolvedUser(userId)
        }
    }

    Column {
        id: column
        x: body.inDialog ? 24 : 0
        y: body.inDialog ? 24 : 0
        width: body.width - 2 * x
        spacing: 12

        StyledText {
            visible: body.inDialog
            textStyle: "dialogTitle"
            text: ConversationsTexts.newChat
        }
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: ConversationsTexts.startChatPrompt
        }
        KTextField {
            id: field
            objectName: "start-chat-field"
            width: parent.width
            placeholderText: ConversationsTexts.username
            Accessible.name: ConversationsTexts.username
            enabled: !body.facade.busy
            error: body.facade.errorText.length > 0
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: body.facade.submit(text)
        }
        StyledText {
            objectName: "start-chat-error"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: body.facade.errorText
        }
        Row {
            anchors.right: body.inDialog ? parent.right : undefined
            spacing: 8
            KButton {
                objectName: "start-chat-cancel"
                visible: body.inDialog
                kind: "text"
                text: ConversationsTexts.cancel
                enabled: !body.facade.busy
                onClicked: if (body.host) body.host.finish(undefined)
            }
            KButton {
                id: submit
                objectName: "start-chat-submit"
                kind: "filled"
                text: body.facade.busy ? "" : ConversationsTexts.startChat
                enabled: !body.facade.busy
                onClicked: body.facade.submit(field.text)
                KBusyIndicator {
                    anchors.centerIn: parent
                    size: 16
                    running: body.facade.busy
                    visible: running
                }
            }
        }
    }
}
