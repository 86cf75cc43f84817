import QtQuick
import Kavru.Design

// A square icon button of the furniture strip, in one of four tones:
// "plain", "on", "danger", "caution". Disabled without a press action.
KButton {
    id: button
    property string tone: "plain"
    property real iconScale: 1
    property string label: ""
    property var pressAction: null
    property bool dense: false
    readonly property color glyph: tone === "on" ? Theme.colors.accentText : tone === "danger" ? Theme.colors.danger
                                 : tone === "caution" ? Theme.colors.warningText : Theme.colors.text
    readonly property color groundBase: tone === "on" ? Design.withAlpha(Theme.colors.accent, 0.14)
                                      : tone === "danger" ? "transparent"
                                      : tone === "caution" ? Design.withAlpha(Theme.colors.warningText, 0.12)
                                      : Design.withAlpha(Theme.colors.text, 0.07)
    readonly property color outline: tone === "on" ? Theme.colors.accent : tone === "danger" ? Theme.colors.danger
                                   : tone === "caution" ? Theme.colors.warningText : "transparent"
    kind: "icon"
    enabled: typeof pressAction === "function"
    hoverLabel: label
    iconSize: 18 * iconScale
    implicitWidth: dense ? 36 : 40
    implicitHeight: dense ? 36 : 40
    foreground: glyph
    disabledAlpha: 0.38
    Accessible.name: label
    onClicked: if (typeof pressAction === "function") pressAction()
    background: Rectangle {
        radius: 8
        color: button.down ? Design.withAlpha(button.glyph, 0.14) : button.hovered && button.enabled
               ? Design.withAlpha(button.glyph, 0.08) : button.enabled ? button.groundBase : Design.withAlpha(button.groundBase, 0.5)
        border.width: button.tone === "plain" ? 0 : 1
        border.color: button.enabled ? button.outline : Design.withAlpha(button.outline, 0.45)
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 120 } }
    }
}
