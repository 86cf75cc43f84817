import QtQuick
import Kavru.Design
import Kavru.Thread

// "Forwarded" with its arrow, above a forwarded message.
Row {
    objectName: "message-forwarded"
    property color color: Theme.colors.textMuted
    spacing: 4
    KIcon { name: "forward"; size: 14; color: parent.color; anchors.verticalCenter: parent.verticalCenter }
    KText {
        text: ThreadTexts.forwarded
        font.pixelSize: 12
        color: parent.color
        anchors.verticalCenter: parent.verticalCenter
    }
}
