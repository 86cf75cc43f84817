import QtQuick
import Kavru.Design

// The content of a confirm dialog or notice. Focus on opening: the one
// button of a notice, the cancel button, or the typed-name field. In a
// destructive dialog Enter and keypad Enter do nothing anywhere inside.
FocusScope {
    id: body
    property var host: null
    property string title: ""
    property string text: ""
    property string confirmLabel: ""
    property string cancelLabel: ""
    property string typedName: ""
    property bool destructive: true
    property bool notice: false
    property string confirmKey: "confirm-dialog-confirm"
    property string cancelKey: "confirm-dialog-cancel"

    readonly property bool armed: Design.confirmArmed(typedName, typedField.text)

    objectName: "confirm-dialog"
    implicitHeight: column.implicitHeight + 48
    implicitWidth: 440
    focus: true

    Accessible.role: Accessible.Dialog
    Accessible.name: title

    Keys.priority: Keys.BeforeItem
    Keys.onPressed: (event) => {
        if (body.destructive && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter))
            event.accepted = true
    }

    Column {
        id: column
        x: 24
        y: 24
        width: body.width - 48
        StyledText {
            objectName: "confirm-dialog-title"
            width: parent.width
            text: body.title
            textStyle: "dialogTitle"
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }
        StyledText {
            objectName: "confirm-dialog-body"
            width: parent.width
            text: body.text
            textStyle: "body"
            color: Theme.colors.textMuted
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 16; visible: body.typedName.length > 0 }
        StyledText {
            visible: body.typedName.length > 0
            width: parent.width
            text: DesignTexts.typeToConfirm.arg(body.typedName)
            textStyle: "caption"
            color: Theme.colors.textMuted
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 6; visible: body.typedName.length > 0 }
        KTextField {
            id: typedField
            objectName: "confirm-dialog-typed"
            visible: body.typedName.length > 0
            width: parent.width
            placeholderText: body.typedName
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            focus: body.typedName.length > 0
            // Enter in the field never confirms.
            Keys.onReturnPressed: (event) => event.accepted = true
            Keys.onEnterPressed: (event) => event.accepted = true
        }
        Item { width: 1; height: 24 }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            KButton {
                objectName: body.confirmKey
                kind: body.destructive ? "danger" : "text"
                text: body.confirmLabel
                enabled: body.armed
                enterActivates: !body.destructive
                focus: body.notice
                onClicked: body.host.finish(true)
            }
            KButton {
                objectName: body.cancelKey
                visible: !body.notice
                kind: "text"
                text: body.cancelLabel.length > 0 ? body.cancelLabel : DesignTexts.cancel
                enterActivates: !body.destructive
                focus: !body.notice && body.typedName.length === 0
                onClicked: body.host.finish(false)
            }
        }
    }
}
