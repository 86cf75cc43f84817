import QtQuick
import Kavru.Design

// The "LIVE" pill on danger; white text on a dark ground, black on a light.
Rectangle {
    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.colors.danger
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    StyledText {
        id: label
        objectName: "live-badge-text"
        anchors.centerIn: parent
        text: DesignTexts.live
        textStyle: "micro"
        weight: 700
        lineHeight: 11
        font.letterSpacing: 0.5
        color: Design.isDark(parent.color) ? "white" : "black"
        Accessible.ignored: true
    }
}
