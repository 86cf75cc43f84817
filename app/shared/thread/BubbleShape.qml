import QtQuick
import QtQuick.Shapes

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
    readonly property string outline: {
        const w = shape.width
        const h = shape.height
        const tl = shape.topLeft
        const tr = shape.topRight
        const bl = shape.bottomLeft
        const br = shape.bottomRight
        return "M " + tl + " 0"
            + " L " + (w - tr) + " 0 A " + tr + " " + tr + " 0 0 1 " + w + " " + tr
            + " L " + w + " " + (h - br) + " A " + br + " " + br + " 0 0 1 " + (w - br) + " " + h
            + " L " + bl + " " + h + " A " + bl + " " + bl + " 0 0 1 0 " + (h - bl)
            + " L 0 " + tl + " A " + tl + " " + tl + " 0 0 1 " + tl + " 0"
    }

    ShapePath {
        fillColor: shape.fill
        strokeColor: shape.strokeWidth > 0 ? shape.stroke : "transparent"
        strokeWidth: shape.strokeWidth
        startX: shape.topLeft; startY: 0
        PathSvg { path: shape.outline }
    }
}
