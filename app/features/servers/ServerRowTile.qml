import QtQuick
import Kavru.Design
import Kavru.Servers

// One server the user can open: its picture (initials until there is one),
// its name and, when it has mentions, their count.
Item {
    id: tile
    objectName: "server-row-" + serverId
    property string serverId: ""
    property string name: ""
    property string initials: ""
    property int mentions: 0
    property bool dense: false
    property bool divider: false
    property var openAction: null
    property var rowActions: null
    implicitHeight: dense ? 48 : 64
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        color: tap.containsMouse ? Theme.colors.hover : "transparent"
    }
    IconAvatar {
        id: avatar
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        size: tile.dense ? 32 : 40
        kind: "server"
        ownerId: tile.serverId
        name: tile.name
        letters: tile.initials
    }
    StyledText {
        objectName: "server-row-name"
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: tile.name
        elide: Text.ElideRight
    }
    CountBadge {
        id: badge
        objectName: "server-row-badge"
        visible: tile.mentions > 0
        count: tile.mentions
        tone: "personal"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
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
        onClicked: if (typeof tile.openAction === "function") tile.openAction(tile.serverId)
    }
    ContextMenuRegion {
        anchors.fill: parent
        rowActions: tile.rowActions
    }
}
