import QtQuick
import Kavru.Design

// A card: surface, radius 12, 1-px border.
Rectangle {
    default property alias content: holder.data
    property real padding: 16
    color: Theme.colors.surface
    radius: 12
    border.width: 1
    border.color: Theme.colors.border
    implicitHeight: holder.childrenRect.height + 2 * padding
    implicitWidth: holder.childrenRect.width + 2 * padding
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: parent.padding
    }
}
