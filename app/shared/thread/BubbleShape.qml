import QtQuick
import QtQuick.Shapes

// A box with its own radius at each corner (a thread bubble), filled and
// optionally outlined.
Shape {
    id: shape
    property real topLeft: 14
    property real topRight: 14
    property real bottomLeft: 14
    property real bottomRight: 14
    property color fill: "transparent"
    property color stroke: "transparent"
    property real strokeWidth: 0

    ShapePath {
        fillColor: shape.fill
        strokeColor: shape.strokeWidth > 0 ? shape.stroke : "transparent"
        strokeWidth: shape.strokeWidth
        readonly property real w: shape.width
        readonly property real h: shape.height
        startX: shape.topLeft; startY: 0
        PathLine { x: shape.width - shape.topRight; y: 0 }
        PathArc { x: shape.width; y: shape.topRight; radiusX: shape.topRight; radiusY: shape.topRight }
        PathLine { x: shape.width; y: shape.height - shape.bottomRight }
        PathArc { x: shape.width - shape.bottomRight; y: shape.height; radiusX: shape.bottomRight; radiusY: shape.bottomRight }
        PathLine { x: shape.bottomLeft; y: shape.height }
        PathArc { x: 0; y: shape.height - shape.bottomLeft; radiusX: shape.bottomLeft; radiusY: shape.bottomLeft }
        PathLine { x: 0; y: shape.topLeft }
        PathArc { x: shape.topLeft; y: 0; radiusX: shape.topLeft; radiusY: shape.topLeft }
    }
}
