import QtQuick
import Kavru.Design

// Three bars in the accent colour, bottoms aligned, while someone speaks.
Item {
    implicitWidth: 10
    implicitHeight: 11
    Accessible.ignored: true
    Row {
        anchors.bottom: parent.bottom
        spacing: 2
        Repeater {
            model: [5, 10, 7]
            Rectangle {
                required property int modelData
                anchors.bottom: parent.bottom
                width: 2
                height: modelData
                radius: 1
                color: Theme.colors.accent
            }
        }
    }
}
