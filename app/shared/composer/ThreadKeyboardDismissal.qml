import QtQuick
import QtQuick.Window

// Around a thread: a finger or pen tap (shorter than 500 ms) or drag (more
// than 18 px) on the thread takes the keyboard focus away, closing an
// on-screen keyboard. A mouse or trackpad never does, and neither does a
// long press. The thread still receives every event.
Item {
    id: dismissal
    objectName: "thread-keyboard-dismissal"
    default property alias content: holder.data
    readonly property real dragDistance: 18

    function dismiss() {
        const item = dismissal.Window.activeFocusItem
        if (item)
            item.focus = false
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen | PointerDevice.Stylus
        gesturePolicy: TapHandler.DragThreshold
        longPressThreshold: 0.5
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        onTapped: dismissal.dismiss()
    }

    PointHandler {
        id: finger
        acceptedDevices: PointerDevice.TouchScreen | PointerDevice.Stylus
        property bool dismissed: false
        onActiveChanged: dismissed = false
        onPointChanged: {
            if (!active || dismissed)
                return
            const dx = point.position.x - point.pressPosition.x
            const dy = point.position.y - point.pressPosition.y
            if (Math.sqrt(dx * dx + dy * dy) > dismissal.dragDistance) {
                dismissed = true
                dismissal.dismiss()
            }
        }
    }
}
