import QtQuick
import Kavru.Design

// An icon button of a pane header; accent on accentSoft while its pane or
// mode is open. Disabled without a callback.
KButton {
    id: action
    property string label: ""
    property bool active: false
    property var callback: null
    kind: "icon"
    hoverLabel: label
    enabled: typeof callback === "function"
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    foreground: active ? Theme.colors.accent : Theme.colors.textMuted
    implicitWidth: 36
    implicitHeight: 36
    onClicked: if (typeof callback === "function") callback()
    background: Rectangle {
        radius: 6
        color: action.active ? Theme.colors.accentSoft
             : action.down ? Theme.colors.surfaceRaised : action.hovered ? Theme.colors.hover : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            visible: action.visualFocus
        }
    }
}
