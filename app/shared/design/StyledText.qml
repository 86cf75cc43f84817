import QtQuick
import Kavru.Design

// Text in one of the design's text styles ("body", "caption", ...), in the
// palette's text colour unless told otherwise. Plain text, like KText.
KText {
    id: root
    property string textStyle: "body"
    // 0 keeps the style's own weight; 400, 500, 600 or 700 override it.
    property int weight: 0
    readonly property var styleSpec: Design.textStyle(textStyle, weight)

    font.family: styleSpec.family
    font.pixelSize: styleSpec.size
    font.weight: styleSpec.weight
    font.letterSpacing: styleSpec.letterSpacing
    lineHeightMode: Text.FixedHeight
    lineHeight: styleSpec.lineHeight
    verticalAlignment: Text.AlignVCenter
    color: Theme.colors.text
}
