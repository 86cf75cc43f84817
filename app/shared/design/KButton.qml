import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The design's buttons on our own template:
// "filled"   the primary button: accent outline, accent text (min height 44)
// "outlined" border outline, text colour (min height 44)
// "text"     accent text, no outline
// "danger"   destructive outline in danger (min height 36)
// "icon"     a glyph only (set icon), textMuted
// Enter activates a focused button unless `enterActivates` is off.
T.Button {
    id: control
    property string kind: "filled"
    property string iconName: ""
    property real iconSize: kind === "icon" ? 20 : 16
    property color foreground: kind === "danger" ? Theme.colors.danger
                             : kind === "outlined" ? Theme.colors.text
                             : kind === "icon" ? Theme.colors.textMuted
                             : Theme.colors.accentText
    property color accentLine: kind === "danger" ? Theme.colors.danger
                             : kind === "filled" ? Theme.colors.accent
                             : kind === "outlined" ? Theme.colors.border : "transparent"
    property bool enterActivates: true
    property string labelStyle: "body"
    property int minHeight: kind === "filled" || kind === "outlined" ? 44 : kind === "danger" ? 36 : 32
    property string hoverLabel: ""
    // How much of the foreground a disabled button keeps.
    property real disabledAlpha: 0.45

    readonly property bool outlinedKind: kind === "filled" || kind === "danger" || kind === "outlined"
    readonly property color overlayBase: kind === "danger" ? Theme.colors.danger : Theme.colors.accent

    implicitWidth: Math.max(kind === "icon" ? 32 : 0, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(minHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: kind === "icon" ? 6 : kind === "danger" ? 16 : kind === "text" ? 12 : 20
    rightPadding: leftPadding
    topPadding: 4
    bottomPadding: 4
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: 1

    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : hoverLabel

    Keys.onReturnPressed: (event) => { if (enterActivates) { control.clicked(); event.accepted = true } else event.accepted = false }
    Keys.onEnterPressed: (event) => { if (enterActivates) { control.clicked(); event.accepted = true } else event.accepted = false }

    contentItem: Row {
        spacing: 6
        KIcon {
            objectName: "button-icon"
            visible: control.iconName.length > 0
            name: control.iconName
            size: control.iconSize
            anchors.verticalCenter: parent.verticalCenter
            color: control.enabled ? control.foreground : Design.withAlpha(control.foreground, control.disabledAlpha)
        }
        StyledText {
            visible: control.text.length > 0
            text: control.text
            textStyle: control.labelStyle
            weight: 500
            anchors.verticalCenter: parent.verticalCenter
            color: control.enabled ? control.foreground : Design.withAlpha(control.foreground, control.disabledAlpha)
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        radius: control.kind === "text" || control.kind === "icon" ? 6 : 8
        color: control.kind === "icon"
               ? (control.down ? Theme.colors.surfaceRaised : control.hovered ? Theme.colors.hover : "transparent")
               : control.down ? Design.withAlpha(control.overlayBase, 0.22)
               : control.hovered ? Design.withAlpha(control.overlayBase, 0.12) : "transparent"
        border.width: control.outlinedKind ? 1 : 0
        border.color: control.enabled ? control.accentLine : Design.withAlpha(control.accentLine, 0.45)

        // Keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            visible: control.visualFocus
        }
    }

    ToolTipLabel {
        text: control.hoverLabel
        shown: control.hovered && control.hoverLabel.length > 0 && Design.hoverLabelsAvailable(control)
    }
}
