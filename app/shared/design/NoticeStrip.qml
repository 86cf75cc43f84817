import QtQuick
import Kavru.Design

// An informational band with an optional action and dismissal.
Rectangle {
    id: strip
    property string text: ""
    property string icon: "info"
    property var dismissAction: null
    property bool highlighted: false
    property string actionLabel: ""
    property var action: null

    implicitHeight: Math.max(column.implicitHeight, closeButton.visible ? 28 : 0) + 24
    color: highlighted ? Theme.colors.accentSoft : Theme.colors.surface
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.colors.border }

    KIcon {
        x: 16
        y: 13
        name: strip.icon
        size: 16
        color: Theme.colors.textFaint
    }
    Column {
        id: column
        x: 16 + 16 + 10
        y: 12
        width: strip.width - x - 8 - (closeButton.visible ? 28 + 4 : 0)
        spacing: 4
        StyledText {
            width: parent.width
            text: strip.text
            textStyle: "caption"
            color: strip.highlighted ? Theme.colors.text : Theme.colors.textMuted
            wrapMode: Text.Wrap
        }
        StyledText {
            objectName: "notice-strip-action"
            visible: strip.actionLabel.length > 0
            text: strip.actionLabel
            textStyle: "caption"
            weight: 500
            color: Theme.colors.accentText
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (typeof strip.action === "function") strip.action()
            }
        }
    }
    KButton {
        id: closeButton
        objectName: "notice-strip-dismiss"
        visible: typeof strip.dismissAction === "function"
        kind: "icon"
        iconName: "close"
        iconSize: 18
        hoverLabel: DesignTexts.dismissNotice
        implicitWidth: 28
        implicitHeight: 28
        leftPadding: 5
        foreground: Theme.colors.textFaint
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 8
        onClicked: strip.dismissAction()
    }
}
