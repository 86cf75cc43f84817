import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// Accent on a surfaceRaised track. Indeterminate: a moving segment (still
// with reduced motion).
T.ProgressBar {
    id: control
    implicitWidth: 200
    implicitHeight: 4
    background: Rectangle {
        radius: 2
        color: Theme.colors.surfaceRaised
    }
    contentItem: Item {
        clip: true
        Rectangle {
            id: bar
            objectName: "progress-fill"
            height: parent.height
            radius: 2
            color: Theme.colors.accent
            width: control.indeterminate ? parent.width * 0.3 : parent.width * control.position
            // The sweep moves its own offset, so the fill is back at the left
            // end as soon as the amount is known.
            property real sweep
            x: control.indeterminate ? sweep : 0
            NumberAnimation on sweep {
                running: control.indeterminate && control.visible && !Theme.reducedMotion
                from: -bar.width
                to: control.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
