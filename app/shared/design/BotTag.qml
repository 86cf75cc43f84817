import QtQuick
import Kavru.Design

// "BOT" on an accent ground.
Rectangle {
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 2
    radius: 4
    color: Theme.colors.accent
    Accessible.role: Accessible.StaticText
    Accessible.name: "BOT"
    StyledText {
        id: label
        anchors.centerIn: parent
        text: "BOT"
        textStyle: "micro"
        weight: 500
        font.pixelSize: 10
        font.letterSpacing: 0.6
        lineHeight: 12.5
        color: Theme.colors.onAccent
        Accessible.ignored: true
    }
}
