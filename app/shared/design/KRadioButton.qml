import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// Accent when selected, textFaint otherwise.
T.RadioButton {
    id: control
    implicitWidth: implicitIndicatorWidth + (text.length > 0 ? implicitContentWidth + spacing : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight) + topPadding + bottomPadding
    padding: 4
    spacing: 8
    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 18
        implicitHeight: 18
        radius: 9
        color: "transparent"
        border.width: 2
        border.color: control.checked ? Theme.colors.accent : Theme.colors.textFaint
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: Theme.colors.accent
            visible: control.checked
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 12
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            visible: control.visualFocus
        }
    }
    contentItem: StyledText {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textStyle: "body"
    }
}
