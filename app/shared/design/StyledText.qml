import QtQuick
import Kavru.Design

// Text in one of the design's text styles ("body", "caption", ...), in the
// palette's text colour unless told otherwise. Plain text, like KText.
KText {
    id: root
    property string textStyle: "body"
    // 0 keeps the style's own weight; 400, 500, 600 or 700 override it.
    property int weight: 0
    readonly property var metrics: Design.textStyle(textStyle, weight)

    font.family: metrics.family
    font.pixelSize: metrics.size
    font.weight: metrics.weight
    font.letterSpacing: metrics.letterSpacing
    lineHeightMode: Text.FixedHeight
    lineHeight: metrics.lineHeight
    verticalAlignment: Text.AlignVCenter
    color: Theme.colors.text
}
