import QtQuick
import Kavru.Design

Item {
    property string text: ""
    width: parent ? parent.width : implicitWidth
    implicitHeight: label.implicitHeight + 12
    StyledText {
        id: label
        x: 12
        y: 8
        width: parent.width - 24
        text: parent.text
        textStyle: "overline"
        color: Theme.colors.textFaint
        elide: Text.ElideRight
    }
}
