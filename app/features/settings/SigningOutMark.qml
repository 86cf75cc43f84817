import QtQuick
import QtQuick.Shapes
import Kavru.Design

// The ring that stands in for the sign-out icon while signing out: a
// 2-px stroke in `color`, inset by an eighth of `size`.
Item {
    id: mark
    objectName: "settings-signing-out-mark"
    property real size: 24
    property color color: Theme.colors.danger
    implicitWidth: size
    implicitHeight: size
    readonly property real ring: size * 3 / 4

    Shape {
        x: mark.size / 8
        y: mark.size / 8
        width: mark.ring
        height: mark.ring
        ShapePath {
            strokeColor: mark.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: mark.ring / 2; centerY: mark.ring / 2
                radiusX: (mark.ring - 2) / 2; radiusY: radiusX
                startAngle: -90; sweepAngle: 270
            }
        }
        RotationAnimation on rotation {
            running: mark.visible && !Theme.reducedMotion
            from: 0; to: 360; duration: 900
            loops: Animation.Infinite
        }
    }
}
