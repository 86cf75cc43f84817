import QtQuick
import Kavru.Design

// The band docked at the bottom of the window while a call or a voice room
// runs; a click outside its buttons runs `tapAction`.
Rectangle {
    id: strip
    property color ground: Theme.colors.canvas
    property var tapAction: null
    property string tapHint: ""
    property string tapKey: "furniture-strip"
    default property alias content: row.data
    implicitHeight: 56
    color: ground
    Rectangle { width: parent.width; height: 1; color: Theme.colors.border }
    FurnitureDoor {
        objectName: strip.tapKey
        anchors.fill: parent
        tapAction: strip.tapAction
        hint: strip.tapHint
    }
    Row {
        id: row
        x: 12
        width: parent.width - 20
        height: parent.height
        spacing: 8
    }
}
