import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// The add-readers step: the chips of the picked members, the search, one
// check row per kept candidate; below, always in view, the count after
// adding, the full line, and "Add N".
Item {
    id: pickerBody
    objectName: "add-readers"
    required property SecretReaderPicker picker
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 10

        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: pickerBody.picker.chips
                KChip {
                    required property var modelData
                    objectName: "add-reader-pill-" + modelData.id
                    label: modelData.label
                    selected: true
                    tapAction: function() { pickerBody.picker.toggle(modelData.id) }
                }
            }
        }
        KTextField {
            objectName: "add-readers-search"
            width: parent.width
            placeholderText: SecretChannelTexts.searchMembers
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextChanged: pickerBody.picker.query = text
        }
        ListView {
            width: parent.width
            height: Math.min(count * 40, 260)
            clip: true
            model: pickerBody.picker.candidates
            delegate: KCheckBox {
                required property var modelData
                objectName: "add-reader-" + modelData.id
                width: ListView.view.width
                height: 40
                text: modelData.label
                checked: modelData.checked
                onClicked: pickerBody.picker.toggle(modelData.id)
            }
        }
        StyledText {
            objectName: "add-readers-count"
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: pickerBody.picker.countLine
        }
        StyledText {
            objectName: "add-readers-full"
            visible: pickerBody.picker.full
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: SecretChannelTexts.full
        }
        KButton {
            objectName: "add-readers-confirm"
            anchors.right: parent.right
            kind: "filled"
            enabled: pickerBody.picker.canAdd
            text: pickerBody.picker.addLabel
            onClicked: pickerBody.picker.confirm()
        }
    }
}
