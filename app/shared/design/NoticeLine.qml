import QtQuick
import Kavru.Design

Rectangle {
    property string text: ""
    implicitHeight: label.implicitHeight + 20
    color: "transparent"
    StyledText {
        id: label
        x: 16
        y: 10
        width: parent.width - 32
        text: parent.text
        textStyle: "caption"
        color: Theme.colors.textMuted
        wrapMode: Text.Wrap
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.colors.border }
}
