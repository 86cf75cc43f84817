import QtQuick
import Kavru.Design
import Kavru.YourBots

// A bot's freshly made secret key, shown this once: what to do with it, the
// key text (selectable), Copy (a check once copied) and "I've saved it".
Rectangle {
    id: box
    objectName: "secret-key-box"
    property string title: ""
    property string note: ""
    property string keyText: ""
    property bool copied: false
    signal copyAsked()
    signal savedAsked()
    implicitHeight: column.implicitHeight + 32
    radius: 8
    color: Theme.colors.surfaceRaised
    border.width: 1
    border.color: Theme.colors.accent

    Column {
        id: column
        x: 16
        y: 16
        width: box.width - 32
        spacing: 8
        StyledText {
            width: parent.width
            textStyle: "bodyDense"
            weight: 600
            wrapMode: Text.Wrap
            text: box.title
        }
        StyledText {
            width: parent.width
            textStyle: "bodyDense"
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: box.note
        }
        Rectangle {
            width: parent.width
            height: keyEdit.implicitHeight + 16
            radius: 6
            color: Theme.colors.surface
            border.width: 1
            border.color: Theme.colors.border
            TextEdit {
                id: keyEdit
                objectName: "secret-key-text"
                x: 8
                y: 8
                width: parent.width - 16
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: Theme.bodyFamily
                font.pixelSize: 13
                color: Theme.colors.text
                selectionColor: Theme.colors.accentSoft
                text: box.keyText
            }
        }
        Flow {
            width: parent.width
            layoutDirection: Qt.RightToLeft
            spacing: 8
            KButton {
                objectName: "secret-key-saved"
                kind: "filled"
                text: YourBotsTexts.savedIt
                onClicked: box.savedAsked()
            }
            KButton {
                objectName: "secret-key-copy"
                kind: "outlined"
                iconName: box.copied ? "check" : "content_copy"
                text: YourBotsTexts.copy
                onClicked: box.copyAsked()
            }
        }
    }
}
