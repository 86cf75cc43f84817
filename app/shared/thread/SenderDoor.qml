import QtQuick
import Kavru.Design

// Opens the sender's card from what it wraps when `live`: a primary click
// at the click (no position on a compact window), a secondary click at the
// pointer, Shift+F10 or the menu key without a position.
Item {
    id: door
    property bool live: false
    default property alias content: holder.data
    signal open(var at)
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    activeFocusOnTab: live

    Item { id: holder; anchors.fill: parent }
    TapHandler {
        enabled: door.live
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (point, button) => {
            const at = door.mapToItem(null, point.position.x, point.position.y)
            door.open(button === Qt.RightButton ? at : Surfaces.tapAnchor(door, at))
        }
    }
    HoverHandler { enabled: door.live; cursorShape: Qt.PointingHandCursor }
    Keys.onPressed: (event) => {
        if (!door.live) return
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            door.open(null)
            event.accepted = true
        }
    }
}
