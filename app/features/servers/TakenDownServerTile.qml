import QtQuick
import Kavru.Design
import Kavru.Servers

// One server the service took down: faded picture, muted name and the
// reason; a tap explains, its menu only deletes.
Item {
    id: tile
    objectName: "server-row-" + serverId
    property string serverId: ""
    property string name: ""
    property string initials: ""
    property string line: ""
    property bool dense: false
    property bool divider: false
    property var tapAction: null
    property var rowActions: null
    implicitHeight: dense ? 52 : 64
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        color: tap.containsMouse ? Theme.colors.hover : "transparent"
    }
    IconAvatar {
        id: avatar
        objectName: "taken-down-avatar"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        opacity: 0.4
        size: tile.dense ? 32 : 40
        kind: "server"
        ownerId: tile.serverId
        name: tile.name
        letters: tile.initials
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            text: tile.name
            color: Theme.colors.textMuted
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "taken-down-line"
            width: parent.width
            text: tile.line
            textStyle: "small"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    KDivider {
        visible: tile.divider
        anchors.bottom: parent.bottom
        x: avatar.x + avatar.width + 12
        width: parent.width - x
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (typeof tile.tapAction === "function") tile.tapAction()
    }
    ContextMenuRegion {
        anchors.fill: parent
        rowActions: tile.rowActions
    }
}
