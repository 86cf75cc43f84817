import QtQuick

// Wraps a share or camera picture and shows it unchanged; pausing what is
// not watched is left to the room.
Item {
    id: watch
    property string identity: ""
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        anchors.fill: parent
    }
}
