import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// Fill accent when checked, transparent otherwise; check onAccent; radius
// 4; a 1.5-px side in textFaint.
T.CheckBox {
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
        radius: 4
        color: control.checkState !== Qt.Unchecked ? Theme.colors.accent : "transparent"
        border.width: control.checkState !== Qt.Unchecked ? 0 : 1.5
        border.color: Theme.colors.textFaint
        opacity: control.enabled ? 1 : 0.45
        KIcon {
            anchors.centerIn: parent
            size: 16
            name: control.checkState === Qt.PartiallyChecked ? "remove" : "check"
            visible: control.checkState !== Qt.Unchecked
            color: Theme.colors.onAccent
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 6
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
