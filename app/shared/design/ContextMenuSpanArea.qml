import QtQuick
import Kavru.Design

// The context menus of the runs of a text (the link and mention runs of a
// message, built as links from escaped runs): laid over the text, it asks
// `menuFor(link)` for the run under the pointer, which answers that run's
// menu callback (a function of the pointer position in window
// coordinates, or null for a menu anchored to the text) or nothing.
// A secondary click on such a run opens its menu at the pointer, and no
// other region opens one for the same press; a press held for 500 ms
// (design clock) gives a haptic tap and opens it without a position.
// Elsewhere the press passes on to what lies under the text (the message's
// own region, the row). The text's own link handling stays; give link
// activations to `activate(link)` and handle `linkTapped` instead, so that
// the release of a long press does not also tap the run.
Item {
    id: area
    property Item target: parent
    property var menuFor: null
    signal linkTapped(string link)

    // The menu callback of the run being pressed.
    property var current: null
    property bool dropTap: false

    function callbackAt(x, y) {
        if (typeof area.menuFor !== "function" || !area.target)
            return null
        const p = area.mapToItem(area.target, x, y)
        const link = area.target.linkAt(p.x, p.y)
        if (!link)
            return null
        const callback = area.menuFor(link)
        return typeof callback === "function" ? callback : null
    }
    function activate(link) {
        // The text may see the release before or after the watcher does.
        if (area.dropTap || recognizer.longPressed) {
            area.dropTap = false
            return
        }
        area.linkTapped(link)
    }

    anchors.fill: target

    ContextMenuSpanRecognizer {
        id: recognizer
        objectName: "context-menu-span-recognizer"
        armed: typeof area.current === "function"
        onMenuRequested: (at) => {
            const callback = area.current
            if (typeof callback === "function")
                callback(at ? at : null)
        }
    }

    // Menu presses: taken only over a run with a menu.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Design.primaryIsCommand ? (Qt.RightButton | Qt.LeftButton) : Qt.RightButton
        enabled: typeof area.menuFor === "function"
        onPressed: (mouse) => {
            const callback = Design.clickOpensContextMenu(mouse.button, mouse.modifiers)
                           ? area.callbackAt(mouse.x, mouse.y) : null
            if (!callback) {
                mouse.accepted = false
                return
            }
            area.current = callback
            const p = area.mapToItem(null, mouse.x, mouse.y)
            recognizer.press(mouse.button, mouse.modifiers, Design.currentPressId(), Qt.point(p.x, p.y))
        }
    }

    // Long presses: watched passively, so the text keeps its taps.
    PointHandler {
        id: watcher
        acceptedButtons: Qt.LeftButton
        enabled: typeof area.menuFor === "function"
        onActiveChanged: {
            if (active) {
                area.dropTap = false
                const callback = area.callbackAt(point.position.x, point.position.y)
                if (!callback)
                    return
                area.current = callback
                recognizer.press(Qt.LeftButton, Qt.NoModifier, Design.currentPressId(), point.scenePosition)
            } else if (recognizer.release()) {
                area.dropTap = true
            }
        }
        onPointChanged: if (active) recognizer.move(point.scenePosition)
    }
}
