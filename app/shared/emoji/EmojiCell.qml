import QtQuick
import Kavru.Design

// One emoji of the picker's grid. Never takes focus; the pointer entering
// it makes it the active cell (medium windows), pressing it picks it.
Item {
    id: cell
    property string text: ""
    property string name: ""
    property real glyphSize: 24
    property bool active: false

    signal entered()
    signal clicked()

    objectName: "emoji-" + text
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.selected: active
    Accessible.onPressAction: cell.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: cell.active ? Theme.colors.hover : "transparent"
    }
    EmojiText {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, cell.width)
        height: Math.min(implicitHeight, cell.height)
        text: cell.text
        textFormat: Text.PlainText
        font.pixelSize: cell.glyphSize
        lineHeight: 1.2
        maximumLineCount: 1
        fontSizeMode: Text.Fit
        minimumPixelSize: 8
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: cell.entered()
        onClicked: cell.clicked()
    }
}
