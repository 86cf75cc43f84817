import QtQuick
import Kavru.Design

// An error band with an optional action (retry).
Rectangle {
    id: bar
    property string text: ""
    property string icon: "error_outline"
    property string actionLabel: ""
    property var action: null

    implicitHeight: Math.max(label.implicitHeight, actionButton.visible ? 28 : 0) + 12
    color: Theme.colors.dangerSoft
    Row {
        x: 16
        width: bar.width - 32
        height: bar.height
        spacing: 10
        KIcon { name: bar.icon; size: 16; color: Theme.colors.dangerText; anchors.verticalCenter: parent.verticalCenter }
        StyledText {
            id: label
            width: parent.width - 26 - (actionButton.visible ? actionButton.width + 10 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: bar.text
            textStyle: "caption"
            color: Theme.colors.dangerText
            wrapMode: Text.Wrap
        }
        KButton {
            id: actionButton
            objectName: "notice-bar-action"
            visible: bar.actionLabel.length > 0
            kind: "text"
            text: bar.actionLabel
            foreground: Theme.colors.dangerText
            leftPadding: 8
            labelStyle: "caption"
            minHeight: 28
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (typeof bar.action === "function") bar.action()
        }
    }
}
