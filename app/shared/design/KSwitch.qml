import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// Thumb onAccent when on, textFaint when off; track accent when on,
// surfaceRaised when off, outlined in border.
T.Switch {
    id: control
    implicitWidth: implicitIndicatorWidth + (text.length > 0 ? implicitContentWidth + spacing : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight) + topPadding + bottomPadding
    padding: 4
    spacing: 10
    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 40
        implicitHeight: 22
        radius: 11
        color: control.checked ? Theme.colors.accent : Theme.colors.surfaceRaised
        border.width: 1
        border.color: Theme.colors.border
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: control.checked ? Theme.colors.onAccent : Theme.colors.textFaint
            Behavior on x { enabled: !Theme.reducedMotion; NumberAnimation { duration: 120 } }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 14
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
