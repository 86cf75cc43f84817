import QtQuick
import Kavru.Design

Rectangle {
    property string label: ""
    implicitWidth: text.implicitWidth + 12
    implicitHeight: text.implicitHeight + 4
    radius: 6
    color: Theme.colors.tagGround
    StyledText {
        id: text
        anchors.centerIn: parent
        text: parent.label
        textStyle: "micro"
        weight: 500
        lineHeight: 11 * 1.3
        color: Theme.colors.tagText
    }
}
