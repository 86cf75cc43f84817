import QtQuick
import Kavru.Design

// The 6-digit code field: digits only, at most 6, centred in the small
// headline style with wide letter spacing, outlined with corners of 4.
KTextField {
    id: field
    horizontalAlignment: TextInput.AlignHCenter
    placeholderText: ""
    maximumLength: 6
    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
    inputMethodHints: Qt.ImhDigitsOnly
    font.pixelSize: Design.textStyle("dialogTitle", 0).size
    font.letterSpacing: 12
    // The spacing follows every digit, the last too: shift by half of it.
    leftPadding: 18
    rightPadding: 6
    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.error ? Theme.colors.danger : field.activeFocus ? Theme.colors.accent : Theme.colors.border
    }
    StyledText {
        visible: field.text.length === 0
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        textStyle: "dialogTitle"
        font.letterSpacing: 12
        color: Theme.colors.textFaint
        text: "000000"
    }
}
