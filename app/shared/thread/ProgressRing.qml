import QtQuick
import QtQuick.Shapes

// A 24-px ring with a 2.5-px stroke: the fraction shown, or a turning arc
// when `indeterminate`.
Item {
    id: ring
    property real value: 0
    property bool indeterminate: false
    property color color: "white"
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.fill: parent
        rotation: ring.indeterminate ? spin.angle : 0
        ShapePath {
            strokeColor: ring.color
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.width / 2 - 1.25; radiusY: ring.height / 2 - 1.25
                startAngle: -90
                sweepAngle: ring.indeterminate ? 270 : Math.max(0, Math.min(1, ring.value)) * 360
            }
        }
    }
    QtObject {
        id: spin
        property real angle: 0
    }
    NumberAnimation {
        target: spin; property: "angle"
        from: 0; to: 360; duration: 1000
        loops: Animation.Infinite
        running: ring.indeterminate && ring.visible
    }
}
