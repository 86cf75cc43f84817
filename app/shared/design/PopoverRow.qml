import QtQuick
import Kavru.Design

// One choice of a popover: a 16-px slot (check when selected, else the
// icon), the label and an optional subtitle; tinted with hover on hover,
// keyboard focus and press.
FocusScope {
    id: row
    property string label: ""
    property string subtitle: ""
    property string spokenLabel: ""
    property string icon: ""
    property bool selected: false
    property bool autofocus: false
    property var action: null

    implicitHeight: Math.max(32, column.implicitHeight + 8)
    implicitWidth: 200
    width: parent ? parent.width : implicitWidth
    activeFocusOnTab: true
    focus: autofocus
    Component.onCompleted: if (autofocus) forceActiveFocus()

    Accessible.role: Accessible.Button
    Accessible.name: spokenLabel.length > 0 ? spokenLabel : label
    Accessible.selected: selected

    function press() {
        if (typeof action === "function")
            action()
    }
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()

    Rectangle {
        anchors.fill: parent
        color: tap.pressed || hover.hovered || row.activeFocus ? Theme.colors.hover : "transparent"
    }
    KIcon {
        id: glyph
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        name: row.selected ? "check" : row.icon
        color: row.selected ? Theme.colors.accent : Theme.colors.text
        visible: name.length > 0
    }
    Column {
        id: column
        x: 12 + 16 + 8
        width: row.width - x - 12
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            text: row.label
            textStyle: "bodyDense"
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        StyledText {
            visible: row.subtitle.length > 0
            width: parent.width
            text: row.subtitle
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    HoverHandler { id: hover }
    TapHandler {
        id: tap
        onTapped: row.press()
    }
}
