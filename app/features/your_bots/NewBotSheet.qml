import QtQuick
import Kavru.Design
import Kavru.YourBots

// The new-bot form in the shared sheet: a display name and a permanent
// @name. The sheet closes with the new bot's id.
FormDialogFrame {
    id: form
    property NewBotForm facade
    title: YourBotsTexts.newBot

    Connections {
        target: form.facade
        function onDone(botId) { if (form.host) form.host.finish(botId) }
    }
    Component.onDestruction: if (form.facade) form.facade.dismiss()

    Column {
        width: parent.width
        spacing: 8
        StyledText {
            objectName: "new-bot-count"
            textStyle: "small"
            color: Theme.colors.textMuted
            text: form.facade ? form.facade.countLine : ""
        }
        StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: YourBotsTexts.displayName }
        KTextField {
            id: nameField
            objectName: "new-bot-display-name"
            width: parent.width
            focus: true
            enabled: !form.facade.busy
            onTextEdited: form.facade.displayName = text
            Keys.onReturnPressed: usernameField.forceActiveFocus()
        }
        StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: YourBotsTexts.username }
        KTextField {
            id: usernameField
            objectName: "new-bot-username"
            width: parent.width
            enabled: !form.facade.busy
            error: form.facade.usernameError.length > 0
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhPreferLowercase
            onTextEdited: {
                form.facade.username = text
                if (text !== form.facade.username) text = form.facade.username
                cursorPosition = text.length
            }
            onAccepted: form.facade.submit()
        }
        StyledText {
            objectName: "new-bot-username-error"
            visible: form.facade.usernameError.length > 0
            width: parent.width
            textStyle: "small"
            wrapMode: Text.Wrap
            maximumLineCount: 3
            color: Theme.colors.danger
            text: form.facade.usernameError
        }
        StyledText {
            width: parent.width
            textStyle: "small"
            wrapMode: Text.Wrap
            maximumLineCount: 4
            color: Theme.colors.textMuted
            text: YourBotsTexts.usernameHelp
        }
        StyledText {
            objectName: "new-bot-failure"
            visible: form.facade.failure.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: form.facade.failure
        }
        FormDialogActions {
            width: parent.width
            host: form.host
            KButton {
                objectName: "new-bot-create"
                kind: "filled"
                text: YourBotsTexts.create
                enabled: form.facade.ready && !form.facade.busy
                onClicked: form.facade.submit()
            }
        }
    }
}
