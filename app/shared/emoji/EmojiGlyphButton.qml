import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// An emoji or glyph on a round-cornered button: `accentSoft` when selected,
// tinted with `hover` on hover; one button for assistive technology.
T.AbstractButton {
    id: button
    property string glyph: ""
    property string iconName: ""
    property color iconColor: Theme.colors.textMuted
    property real glyphSize: 20
    property bool selected: false
    property string hoverLabel: ""
    property real cornerRadius: 8

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: hoverLabel.length > 0 ? hoverLabel : glyph
    Accessible.selected: selected
    Accessible.checkable: true
    Accessible.checked: selected

    background: Rectangle {
        radius: button.cornerRadius
        color: button.selected ? Theme.colors.accentSoft : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.hover
            visible: button.hovered
        }
    }
    contentItem: Item {
        EmojiText {
            visible: button.iconName.length === 0
            anchors.centerIn: parent
            text: button.glyph
            textFormat: Text.PlainText
            font.pixelSize: button.glyphSize
            lineHeight: 1.2
            maximumLineCount: 1
        }
        KIcon {
            visible: button.iconName.length > 0
            anchors.centerIn: parent
            name: button.iconName
            size: button.glyphSize
            color: button.iconColor
        }
    }
    ToolTipLabel {
        text: button.hoverLabel
        shown: button.hovered && button.hoverLabel.length > 0 && Design.hoverLabelsAvailable(button)
    }
}
