import QtQuick
import QtQuick.Window
import Kavru.Design
import Kavru.Composer

// Around a thread: a finger or pen tap (shorter than 500 ms on the design
// clock) or drag (more than 18 px) on the thread takes the keyboard focus
// away, closing an on-screen keyboard. A mouse or trackpad never does, and
// neither does a long press. The thread still receives every event.
Item {
    id: dismissal
    objectName: "thread-keyboard-dismissal"
    default property alias content: holder.data

    function dismiss() {
        const item = dismissal.Window.activeFocusItem
        if (item)
            item.focus = false
    }

    KeyboardDismissal {
        id: rules
        onDismiss: dismissal.dismiss()
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // A touch or pen pointer going down, moving, and going up or being
    // cancelled; the rules judge the time and the distance. Above the thread,
    // so that it sees the pointer before the thread's list takes it, and
    // passive, so that the thread still receives every event.
    Item {
        anchors.fill: parent
        z: 1

        PointHandler {
            acceptedDevices: PointerDevice.TouchScreen | PointerDevice.Stylus
            onActiveChanged: {
                if (active)
                    rules.down(point.id, point.scenePressPosition)
            }
            onPointChanged: {
                if (active)
                    rules.moved(point.id, point.scenePosition)
            }
            onGrabChanged: (transition, eventPoint) => {
                if (transition === PointerDevice.CancelGrabPassive || transition === PointerDevice.CancelGrabExclusive)
                    rules.cancelled(eventPoint.id)
                else if (transition === PointerDevice.UngrabPassive || transition === PointerDevice.UngrabExclusive)
                    rules.up(eventPoint.id)
            }
        }
    }
}
