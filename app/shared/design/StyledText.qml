import QtQuick
import Kavru.Design

// Text in one of the design's text styles ("body", "caption", ...), in the
// palette's text colour unless told otherwise. Plain text, like KText.
KText {
    id: root
    property string textStyle: "body"
    // 0 keeps the style's own weight; 400, 500, 600 or 700 override it.
    property int weight: 0

    // Each measure read alone: a long list has many texts.
    font.family: Design.textFamily(textStyle)
    font.pixelSize: Design.textSize(textStyle)
    font.weight: Design.textWeight(textStyle, weight)
    font.letterSpacing: Design.textLetterSpacing(textStyle)
    lineHeightMode: Text.FixedHeight
    lineHeight: Design.lineBox(textStyle)
    verticalAlignment: Text.AlignVCenter
    color: Theme.colors.text
}
