import QtQuick
import Kavru.Design

// A stadium-shaped chip: surfaceRaised (accentSoft when selected), border
// side, label `small` in textMuted.
Rectangle {
    id: chip
    property string label: ""
    property bool selected: false
    property var tapAction: null
    implicitHeight: 28
    implicitWidth: text.implicitWidth + 24
    radius: height / 2
    color: selected ? Theme.colors.accentSoft : Theme.colors.surfaceRaised
    border.width: 1
    border.color: Theme.colors.border
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: selected
    StyledText {
        id: text
        anchors.centerIn: parent
        text: chip.label
        textStyle: "small"
        color: Theme.colors.textMuted
    }
    MouseArea {
        anchors.fill: parent
        enabled: typeof chip.tapAction === "function"
        onClicked: chip.tapAction()
    }
}
