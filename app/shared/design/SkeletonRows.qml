import QtQuick
import Kavru.Design

// Pulsing placeholder rows while a list loads; static at 70 % opacity when
// the platform asks for reduced motion.
Item {
    id: root
    property int count: 6
    property bool dense: false
    property int delay: 0
    property bool shown: delay <= 0
    readonly property bool pulsing: pulse.running

    implicitHeight: shown ? column.implicitHeight : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: DesignTexts.loading

    // On the design clock, so the delay is testable on the manual clock;
    // it goes with the view (nothing fires after disposal).
    DesignTimer {
        objectName: "skeleton-delay"
        interval: Math.max(0, root.delay)
        running: root.delay > 0 && !root.shown
        onTriggered: root.shown = true
    }

    Column {
        id: column
        objectName: "skeleton-block"
        width: root.width
        visible: root.shown
        opacity: Theme.reducedMotion ? 0.7 : 1.0

        SequentialAnimation on opacity {
            id: pulse
            running: root.shown && !Theme.reducedMotion && root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.35; to: 1.0; duration: 1600; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.0; to: 0.35; duration: 1600; easing.type: Easing.InOutQuad }
            onRunningChanged: if (!running) column.opacity = Theme.reducedMotion ? 0.7 : 1.0
        }

        Repeater {
            model: root.count
            Item {
                width: column.width
                height: square.height + (root.dense ? 16 : 24)
                Accessible.ignored: true
                Rectangle {
                    id: square
                    x: 16
                    y: root.dense ? 8 : 12
                    width: root.dense ? 32 : 40
                    height: width
                    radius: 8
                    color: Theme.colors.surface
                }
                Column {
                    x: square.x + square.width + 12
                    anchors.verticalCenter: square.verticalCenter
                    spacing: 6
                    readonly property real room: column.width - x - 16
                    Rectangle { width: parent.room * (index % 2 === 0 ? 0.38 : 0.52); height: 12; radius: 4; color: Theme.colors.surface }
                    Rectangle { width: parent.room * (index % 2 === 0 ? 0.66 : 0.44); height: 10; radius: 4; color: Theme.colors.surface }
                }
            }
        }
    }
}
