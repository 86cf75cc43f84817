import QtQuick
import Kavru.Design

// Opens a context menu for the item it fills: on a secondary click, and on
// Shift+F10 or the menu key while the focus is inside. On Linux
// Control-click keeps its selection meaning and opens nothing. `menuAction`
// receives the pointer position in window coordinates, or null when the
// menu is to be anchored to the region itself. One press opens one menu:
// the first region (or text run) to see it, the innermost.
//
// The row-actions form: give `rowActions` (a function of the region that
// builds the verbs) instead of `menuAction`; the region then shows them
// with Surfaces.showRowActions at the pointer. That form also opens on a
// long press unless `opensOnLongPress` is set false (the plain form only
// when it is set true). A long press (500 ms on the design clock, moving
// less than 18 px) gives a haptic tap (nothing on Linux) and opens the
// menu without a position; it is watched without taking the press, so the
// items under the region keep their own taps: an item whose tap must
// yield to a long press checks `longPressed` when its tap arrives.
MouseArea {
    id: region
    property var menuAction: null
    property var rowActions: null
    // undefined: on for the row-actions form, off otherwise
    property var opensOnLongPress: undefined
    readonly property bool longPressEnabled: opensOnLongPress === undefined
                                             ? typeof rowActions === "function" : opensOnLongPress === true
    readonly property bool armed: typeof menuAction === "function" || typeof rowActions === "function"
    property bool longPressed: false
    onLongPressEnabledChanged: if (!longPressEnabled) longPressed = false

    function openAt(point) {
        if (typeof menuAction === "function")
            menuAction(point)
        else if (typeof rowActions === "function")
            Surfaces.showRowActions(region, rowActions(region) || [], { at: point })
    }

    acceptedButtons: Design.primaryIsCommand ? (Qt.RightButton | Qt.LeftButton) : Qt.RightButton
    enabled: armed
    onPressed: (mouse) => {
        if (!Design.clickOpensContextMenu(mouse.button, mouse.modifiers)) {
            mouse.accepted = false
            return
        }
        // One menu per press: the first view to see it (the innermost).
        if (!Design.claimMenuPress(Design.currentPressId()))
            return
        const p = region.mapToItem(null, mouse.x, mouse.y)
        region.openAt(Qt.point(p.x, p.y))
    }

    Keys.onPressed: (event) => {
        if (region.armed && Design.keyOpensContextMenu(event.key, event.modifiers)) {
            region.openAt(null)
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    PointHandler {
        id: longPressWatch
        acceptedButtons: Qt.LeftButton
        enabled: region.armed && region.longPressEnabled
        property point down
        onActiveChanged: {
            if (active) {
                region.longPressed = false
                down = point.scenePosition
                longPressTimer.start()
            } else {
                longPressTimer.stop()
            }
        }
        onPointChanged: {
            if (active && longPressTimer.running
                    && Math.hypot(point.scenePosition.x - down.x, point.scenePosition.y - down.y) > 18)
                longPressTimer.stop()
        }
    }
    DesignTimer {
        id: longPressTimer
        objectName: "context-menu-region-long-press"
        interval: Design.longPressMs()
        onTriggered: {
            region.longPressed = true
            Design.mediumHapticTap()
            region.openAt(null)
        }
    }
}
