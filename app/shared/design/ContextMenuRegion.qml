import QtQuick
import Kavru.Design

// Opens a context menu for the item it fills: on a secondary click, and on
// Shift+F10 or the menu key while the focus is inside. On Linux
// Control-click keeps its selection meaning and opens nothing. `menuAction`
// receives the pointer position in window coordinates, or null when the
// menu is to be anchored to the region itself. (Rows handle their long
// press themselves; see DesignRow.)
MouseArea {
    id: region
    property var menuAction: null
    readonly property bool armed: typeof menuAction === "function"

    function openAt(point) {
        if (armed)
            menuAction(point)
    }

    acceptedButtons: Design.primaryIsCommand ? (Qt.RightButton | Qt.LeftButton) : Qt.RightButton
    enabled: armed
    onPressed: (mouse) => {
        if (!Design.clickOpensContextMenu(mouse.button, mouse.modifiers)) {
            mouse.accepted = false
            return
        }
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
}
