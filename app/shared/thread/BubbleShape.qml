import QtQuick
import QtQuick.Shapes
import Kavru.Thread

// A box with its own radius at each corner (a thread bubble), filled and
// optionally outlined. The outline is one path text: a change of the size
// or of a corner rebuilds the path once, where a path of separate segments
// would rebuild it for every segment the change touches.
Shape {
    id: shape
    property real topLeft: 14
    property real topRight: 14
    property real bottomLeft: 14
    property real bottomRight: 14
    property color fill: "transparent"
    property color stroke: "transparent"
    property real strokeWidth: 0

    // Clockwise from the end of the top-left corner, each corner a
    // quarter arc.
    readonly property alias outline: outlineText.path
    BubbleOutline {
        id: outlineText
        width: shape.width
        height: shape.height
        topLeft: shape.topLeft
        topRight: shape.topRight
        bottomLeft: shape.bottomLeft
        bottomRight: shape.bottomRight
    }

    ShapePath {
        fillColor: shape.fill
        strokeColor: shape.strokeWidth > 0 ? shape.stroke : "transparent"
        strokeWidth: shape.strokeWidth
        startX: shape.topLeft; startY: 0
        PathSvg { path: outlineText.path }
    }
}
