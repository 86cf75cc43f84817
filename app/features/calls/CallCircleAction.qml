import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// One round control of the call: a disc holding its glyph, the label as
// its tooltip and accessible name. Disabled (half opacity) without an
// action; the prominent one (hang up) is larger.
T.Button {
    id: control
    property string iconName: ""
    property string label: ""
    property bool lit: false
    property bool prominent: false
    property bool danger: false
    property var pressAction: null
    property real diameter: 64
    property real prominentDiameter: 72
    readonly property real side: prominent ? prominentDiameter : diameter
    enabled: typeof pressAction === "function"
    implicitWidth: side
    implicitHeight: side
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    onClicked: if (typeof pressAction === "function") pressAction()

    contentItem: Item {
        opacity: control.enabled ? 1 : 0.5
        KIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.prominent ? 32 : 28
            color: control.danger || control.lit ? Theme.colors.onAccent : Theme.colors.text
        }
    }
    background: Rectangle {
        radius: width / 2
        opacity: control.enabled ? 1 : 0.5
        color: control.danger ? Theme.colors.danger : control.lit ? Theme.colors.accent : Theme.colors.surfaceRaised
        border.width: control.danger || control.lit ? 0 : 1
        border.color: Theme.colors.border
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: control.danger || control.lit ? Theme.colors.onAccent : Theme.colors.text
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
    }
    ToolTipLabel {
        text: control.label
        shown: control.hovered && Design.hoverLabelsAvailable(control)
    }
}
