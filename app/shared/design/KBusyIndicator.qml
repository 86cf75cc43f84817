import QtQuick
import QtQuick.Shapes
import Kavru.Design

// The circular progress ring: accent on a surfaceRaised track.
Item {
    id: ring
    property real size: 20
    property real lineWidth: 2
    property bool running: true
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Indicator
    Accessible.name: DesignTexts.loading

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: Theme.colors.surfaceRaised
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.size / 2; centerY: ring.size / 2
                radiusX: (ring.size - ring.lineWidth) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: Theme.colors.accent
            strokeWidth: ring.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2; centerY: ring.size / 2
                radiusX: (ring.size - ring.lineWidth) / 2; radiusY: radiusX
                startAngle: -90; sweepAngle: 100
            }
        }
        RotationAnimation on rotation {
            running: ring.running && ring.visible && !Theme.reducedMotion
            from: 0; to: 360; duration: 900
            loops: Animation.Infinite
        }
    }
}
