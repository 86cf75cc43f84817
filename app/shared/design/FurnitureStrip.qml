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
    MouseArea {
        id: door
        objectName: strip.tapKey
        anchors.fill: parent
        hoverEnabled: true
        enabled: typeof strip.tapAction === "function"
        onClicked: strip.tapAction()
        Accessible.role: Accessible.Button
        Accessible.name: strip.tapHint
        Rectangle {
            anchors.fill: parent
            color: door.pressed ? Design.withAlpha(Theme.colors.text, 0.08)
                 : door.containsMouse ? Design.withAlpha(Theme.colors.text, 0.04) : "transparent"
            Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 200 } }
        }
    }
    Row {
        id: row
        x: 12
        width: parent.width - 20
        height: parent.height
        spacing: 8
    }
}
