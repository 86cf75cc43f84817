import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The theme's list tile: radius 6; selected fill accentSoft with the icon
// and text in accent; otherwise the icon in textFaint; title `body` at 500
// in text, subtitle `small` in textMuted. Plain text always.
T.ItemDelegate {
    id: tile
    property string title: ""
    property string subtitle: ""
    property string iconName: ""
    property bool selected: false
    property var tapAction: null

    readonly property color iconColor: selected ? Theme.colors.accent : Theme.colors.textFaint
    readonly property color titleColor: selected ? Theme.colors.accent : Theme.colors.text

    implicitWidth: Math.max(200, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(subtitle.length > 0 ? 64 : 48, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    highlighted: selected

    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: selected

    onClicked: if (typeof tapAction === "function") tapAction()
    Keys.onReturnPressed: (event) => { tile.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { tile.clicked(); event.accepted = true }

    contentItem: Row {
        spacing: 16
        KIcon {
            objectName: "list-tile-icon"
            visible: tile.iconName.length > 0
            name: tile.iconName
            size: 20
            color: tile.iconColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.availableWidth - (tile.iconName.length > 0 ? 36 : 0)
            StyledText {
                objectName: "list-tile-title"
                width: parent.width
                text: tile.title
                textStyle: "body"
                weight: 500
                color: tile.titleColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            StyledText {
                objectName: "list-tile-subtitle"
                visible: tile.subtitle.length > 0
                width: parent.width
                text: tile.subtitle
                textStyle: "small"
                color: Theme.colors.textMuted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }

    background: Rectangle {
        objectName: "list-tile-ground"
        radius: 6
        color: tile.selected ? Theme.colors.accentSoft
             : tile.down || tile.hovered ? Theme.colors.hover : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent
            visible: tile.visualFocus
        }
    }
}
