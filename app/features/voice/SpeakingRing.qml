import QtQuick
import Kavru.Design

// A 2 px accent ring around a person's picture while they are heard,
// 2 px clear of it. The ring and its picture sit in a layer of their own:
// a change of `lit` repaints that layer and rebuilds nothing.
Item {
    id: ring
    property bool lit: false
    default property alias picture: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    layer.enabled: true

    Rectangle {
        objectName: "speaking-ring"
        readonly property real radiusAround: Math.min(ring.width, ring.height) / 2 + 3
        visible: ring.lit
        x: ring.width / 2 - radiusAround - 1
        y: ring.height / 2 - radiusAround - 1
        width: (radiusAround + 1) * 2
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Theme.colors.accent
    }
    Item { id: holder; anchors.fill: parent }
}
