import QtQuick
import Kavru.Design
import Kavru.Shell

// The user's servers in the rail: one tile per server (its picture or
// initials, its badge, a bar when selected), then join-or-create.
Item {
    id: strip
    objectName: "server-rail-strip"
    required property ShellFacade facade

    // Asks the list to load (or refresh) once the strip has been drawn.
    Component.onCompleted: Qt.callLater(function () { strip.facade.serverStripCreated() })

    Rectangle {
        id: divider
        width: 32
        height: 1
        anchors.horizontalCenter: parent.horizontalCenter
        color: Theme.colors.border
    }

    ListView {
        id: list
        y: divider.height + 8
        width: parent.width
        height: parent.height - y
        clip: true
        spacing: 8
        model: strip.facade.servers
        boundsBehavior: Flickable.StopAtBounds
        delegate: Item {
            id: tile
            required property string serverId
            required property string name
            required property string badgeKind
            required property int badgeCount
            required property bool selected
            objectName: "server-tile-" + serverId
            width: list.width
            height: 44
            Accessible.role: Accessible.Button
            Accessible.name: strip.facade.tileSpoken(name, badgeKind, badgeCount, Theme.language)
            Accessible.selected: selected

            Rectangle {
                objectName: "server-tile-bar"
                visible: tile.selected
                width: 3
                height: 28
                radius: 1.5
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.colors.accent
            }
            Rectangle {
                id: square
                width: 44
                height: 44
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 10
                color: tile.selected ? Theme.colors.accentSoft : mouse.containsMouse ? Theme.colors.hover : "transparent"
                IconAvatar {
                    anchors.centerIn: parent
                    size: 40
                    kind: "server"
                    ownerId: tile.serverId
                    name: tile.name
                }
                Rectangle {
                    objectName: "server-tile-dot"
                    visible: tile.badgeKind === "dot"
                    width: 10
                    height: 10
                    radius: 5
                    x: parent.width - width
                    y: parent.height - height
                    color: Theme.colors.text
                    border.color: Theme.colors.surface
                    border.width: 2
                }
                CountBadge {
                    objectName: "server-tile-count"
                    visible: tile.badgeKind === "count"
                    count: tile.badgeCount
                    tone: "personal"
                    x: parent.width - width + 4
                    y: parent.height - height + 4
                    Accessible.ignored: true
                }
            }
            MouseArea {
                id: mouse
                anchors.fill: square
                hoverEnabled: true
                onClicked: strip.facade.openServer(tile.serverId)
            }
            HoverToolTip { objectName: "server-tile-tip"; text: tile.name; hovered: mouse.containsMouse }
        }
        footer: Item {
            width: list.width
            height: 52
            Rectangle {
                id: joinSquare
                objectName: "server-join-or-create"
                y: 8
                width: 44
                height: 44
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 10
                color: joinMouse.containsMouse ? Theme.colors.hover : "transparent"
                border.color: Theme.colors.border
                Accessible.role: Accessible.Button
                Accessible.name: ShellTexts.joinOrCreate
                KIcon { anchors.centerIn: parent; name: "add"; size: 22 }
                MouseArea {
                    id: joinMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: Surfaces.showRowActions(joinSquare, [
                        { label: ShellTexts.joinServer, icon: "login",
                          action: function () { strip.facade.push("/servers/join") } },
                        { label: ShellTexts.createServer, icon: "add_circle",
                          action: function () { strip.facade.push("/servers/create") } }
                    ], {})
                }
                HoverToolTip {
                    objectName: "server-join-or-create-tip"
                    text: ShellTexts.joinOrCreate
                    hovered: joinMouse.containsMouse
                }
            }
        }
    }
}
