import QtQuick
import Kavru.Design
import Kavru.Servers

// The create-server form: the failure, the name field with its error, the
// note, and "Create" (in the dialog's action row, or below the note).
FocusScope {
    id: body
    objectName: "create-server-body"
    required property CreateServerFacade facade
    property bool inDialog: false
    property var host: null
    implicitHeight: column.implicitHeight

    function submit() { body.facade.submit(nameField.text) }

    Column {
        id: column
        width: body.width
        spacing: 8
        StyledText {
            objectName: "create-server-failure"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: body.facade.failureText
        }
        StyledText {
            width: parent.width
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: ServersTexts.serverName
        }
        KTextField {
            id: nameField
            objectName: "create-server-name"
            width: parent.width
            focus: true
            Accessible.name: ServersTexts.serverName
            error: body.facade.nameError.length > 0
            onTextEdited: body.facade.edited()
            onAccepted: body.submit()
        }
        StyledText {
            objectName: "create-server-name-error"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: body.facade.nameError
        }
        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: ServersTexts.createNote
        }
        Item { width: 1; height: 8 }
        Loader {
            width: parent.width
            sourceComponent: body.inDialog ? dialogActions : pageButton
        }
    }

    Component {
        id: dialogActions
        FormDialogActions {
            host: body.host
            cancelLabel: ServersTexts.cancel
            KButton {
                objectName: "create-server-submit"
                kind: "filled"
                text: ServersTexts.create
                enabled: !body.facade.busy
                onClicked: body.submit()
            }
        }
    }
    Component {
        id: pageButton
        KButton {
            objectName: "create-server-submit"
            kind: "filled"
            text: ServersTexts.create
            enabled: !body.facade.busy
            onClicked: body.submit()
        }
    }
}
