import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The design's text field: filled with surface, 12 px padding, radius 8,
// border 1 px (accent 2 px when focused, danger on error).
T.TextField {
    id: field
    property bool error: false
    implicitWidth: 240
    implicitHeight: Math.max(44, contentHeight + topPadding + bottomPadding)
    padding: 12
    color: Theme.colors.text
    placeholderTextColor: Theme.colors.textMuted
    selectionColor: Theme.colors.accentSoft
    selectedTextColor: Theme.colors.text
    font.family: Theme.bodyFamily
    font.pixelSize: 15
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    StyledText {
        visible: field.text.length === 0 && !field.preeditText
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        text: field.placeholderText
        textStyle: "body"
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        color: Theme.colors.surface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.error ? Theme.colors.danger : field.activeFocus ? Theme.colors.accent : Theme.colors.border
    }
}
