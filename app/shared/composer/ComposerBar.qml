import QtQuick
import Kavru.Design

// The bar above the composer's field: what the next message replies to, or
// the message being edited. Its content is one line; the close button ends
// what the bar stands for.
Item {
    id: bar
    objectName: "composer-bar"
    // A caption line in textMuted, cut with an ellipsis; or own content.
    property string text: ""
    default property alias content: holder.data
    property string closeTooltip: ""
    signal closed()

    implicitWidth: 320
    implicitHeight: Math.max(28, holder.childrenRect.height) + 8

    Item {
        id: holder
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: close.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        height: childrenRect.height
        clip: true
        StyledText {
            objectName: "composer-bar-text"
            visible: bar.text.length > 0
            width: holder.width
            text: bar.text
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    KButton {
        id: close
        objectName: "composer-bar-close"
        kind: "icon"
        iconName: "close"
        iconSize: 16
        foreground: Theme.colors.textMuted
        minHeight: 28
        implicitWidth: 28
        implicitHeight: 28
        leftPadding: 6
        topPadding: 6
        bottomPadding: 6
        hoverLabel: bar.closeTooltip
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        onClicked: bar.closed()
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.border
    }
}
