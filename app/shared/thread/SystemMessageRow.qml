import QtQuick
import Kavru.Design

// A notice line of the thread: centred, on the raised surface, an icon and
// the text in muted 12-point type.
Item {
    id: row
    objectName: "system-message-row"
    required property string text
    property string icon: "shield"
    implicitHeight: box.height
    implicitWidth: line.implicitWidth + 20

    Rectangle {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property real room: Math.max(0, (row.width > 0 ? row.width : 480) - 20)
        width: Math.min(room, line.implicitWidth + 20)
        height: line.height + 10
        radius: 8
        color: Theme.colors.surfaceRaised
        Accessible.role: Accessible.StaticText
        Accessible.name: row.text

        Row {
            id: line
            x: 10
            y: 5
            spacing: 6
            readonly property real textRoom: box.room - 20 - 20
            KIcon {
                name: row.icon === "robot" ? "smart_toy" : "shield"
                size: 14
                color: Theme.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            KText {
                objectName: "system-message-text"
                text: row.text
                width: Math.min(implicitWidth, line.textRoom)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                color: Theme.colors.textMuted
            }
        }
    }
}
