import QtQuick

// Covers the application while the device is locked, except on the call
// screens. The desktop's source is never locked: the content shows as is.
Item {
    objectName: "lock-screen-cover"
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
