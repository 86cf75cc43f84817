import QtQuick

// A message row with its reply callback. On the desktop a swipe never starts
// a reply (replying goes through the message's actions), so the row is shown
// unchanged.
Item {
    property var reply: null
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
    }
}
