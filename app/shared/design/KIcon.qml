import QtQuick
import Kavru.Design

// A glyph of the Material icon font, named by its ligature ("close",
// "lock", "public"). Hidden from assistive technology: the control that
// holds it carries the label.
Text {
    property string name: ""
    property real size: 20
    text: name
    color: Theme.colors.textMuted
    textFormat: Text.PlainText
    font.family: Theme.iconFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
