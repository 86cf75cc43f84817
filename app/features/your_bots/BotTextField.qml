import QtQuick
import Kavru.Design
import Kavru.YourBots

// One text of a bot: its label, the field, the code-point counter against
// the limit (danger above it), the explanation or hint, and Save while the
// cleaned text differs from what the service holds. It never saves alone.
Column {
    id: box
    required property BotTextFieldState field
    required property string keyBase
    property string label: ""
    property string explanation: ""
    property string hint: ""
    // A refusal line for a failure toast.
    signal refused(string line)
    spacing: 4

    Connections {
        target: box.field
        function onRefused(line) { box.refused(line) }
    }

    Item {
        width: box.width
        height: labelText.implicitHeight
        StyledText {
            id: labelText
            width: parent.width - counter.implicitWidth - 8
            textStyle: "small"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            text: box.label
        }
        StyledText {
            id: counter
            objectName: box.keyBase + "-counter"
            anchors.right: parent.right
            textStyle: "small"
            color: box.field.over ? Theme.colors.danger : Theme.colors.textMuted
            text: box.field.counter
        }
    }

    KTextField {
        id: line
        objectName: box.field.multiLine ? "" : box.keyBase
        visible: !box.field.multiLine
        width: box.width
        enabled: box.field.enabled && !box.field.saving
        opacity: box.field.enabled ? 1 : 0.6
        error: box.field.over
        placeholderText: box.hint
        text: box.field.text
        onTextEdited: box.field.text = text
        onAccepted: box.field.save()
    }

    Rectangle {
        visible: box.field.multiLine
        width: box.width
        height: Math.max(44, Math.min(area.contentHeight, 4 * area.font.pixelSize * 1.4) + 24)
        radius: 8
        color: Theme.colors.surface
        opacity: box.field.enabled ? 1 : 0.6
        border.width: area.activeFocus ? 2 : 1
        border.color: box.field.over ? Theme.colors.danger : area.activeFocus ? Theme.colors.accent : Theme.colors.border
        clip: true
        TextEdit {
            id: area
            objectName: box.field.multiLine ? box.keyBase : ""
            x: 12
            y: 12
            width: parent.width - 24
            enabled: box.field.enabled && !box.field.saving
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            selectByMouse: true
            color: Theme.colors.text
            selectionColor: Theme.colors.accentSoft
            font.family: Theme.bodyFamily
            font.pixelSize: 15
            text: box.field.text
            onTextChanged: if (text !== box.field.text) box.field.text = text
        }
    }

    StyledText {
        visible: text.length > 0
        width: box.width
        textStyle: "small"
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        color: Theme.colors.textMuted
        text: box.explanation
    }

    Item {
        visible: box.field.dirty && box.field.enabled
        width: box.width
        height: visible ? save.implicitHeight : 0
        KButton {
            id: save
            objectName: box.keyBase + "-save"
            anchors.right: parent.right
            kind: "filled"
            text: YourBotsTexts.save
            enabled: box.field.ready && !box.field.saving
            onClicked: box.field.save()
        }
    }
}
