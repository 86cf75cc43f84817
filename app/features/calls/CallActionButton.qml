import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A wide filled button of the ringing screens, in one colour with a glyph.
T.Button {
    id: button
    property color ground: Theme.colors.danger
    property string iconName: ""
    implicitHeight: 52
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Row {
            id: label
            spacing: 8
            anchors.centerIn: parent
            KIcon { name: button.iconName; size: 22; color: Theme.colors.onAccent; anchors.verticalCenter: parent.verticalCenter }
            StyledText {
                text: button.text
                textStyle: "body"
                weight: 600
                color: Theme.colors.onAccent
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: 26
        color: button.down ? Qt.darker(button.ground, 1.2) : button.hovered ? Qt.darker(button.ground, 1.08) : button.ground
    }
}
