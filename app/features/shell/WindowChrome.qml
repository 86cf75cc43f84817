import QtQuick

// The window-level wrapper of the root view. The desktop's window has its
// own frame, so it shows its content unchanged.
Item {
    objectName: "window-chrome"
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
}
