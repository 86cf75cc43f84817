import QtQuick
import Kavru.Design

// A one-field name form: saves the trimmed text; save is off while the
// trimmed text is empty.
FormDialogFrame {
    id: form
    property string initialText: ""
    property string saveLabel: ""
    property string label: ""
    readonly property string trimmed: field.text.trim()

    function save() {
        if (trimmed.length > 0 && form.host)
            form.host.finish(trimmed)
    }

    Column {
        width: parent.width
        spacing: 6
        StyledText {
            visible: form.label.length > 0
            text: form.label
            textStyle: "small"
            color: Theme.colors.textMuted
        }
        KTextField {
            id: field
            objectName: "name-form-field"
            width: parent.width
            text: form.initialText
            focus: true
            onAccepted: form.save()
        }
        FormDialogActions {
            width: parent.width
            host: form.host
            KButton {
                objectName: "name-form-save"
                kind: "filled"
                text: form.saveLabel
                enabled: form.trimmed.length > 0
                onClicked: form.save()
            }
        }
    }
}
