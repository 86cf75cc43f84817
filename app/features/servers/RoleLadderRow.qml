import QtQuick
import Kavru.Design
import Kavru.Servers

// One rung of the roles ladder: a dot in the role's colour (a robot for a
// bot's role), the name in that colour, the holder line; a drag handle
// when the role may be moved, a lock when it is read-only.
Item {
    id: rung
    property var row: ({})
    property var verbs: []
    property bool selected: false
    signal opened()
    // Dragged by its handle, in whole rows (negative: up).
    signal dropped(int steps)
    objectName: row.everyone ? "role-row-everyone" : "role-row-" + row.id
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name || ""

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 6
        color: rung.selected ? Theme.colors.accentSoft : tap.containsMouse ? Theme.colors.hover : "transparent"
    }
    Rectangle {
        id: dot
        visible: !rung.row.bot
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        radius: 12
        color: rung.row.color ? rung.row.color : "transparent"
        border.width: rung.row.color ? 0 : 1
        border.color: Theme.colors.border
    }
    KIcon {
        visible: !!rung.row.bot
        x: 16
        size: 24
        anchors.verticalCenter: parent.verticalCenter
        name: "smart_toy"
        color: rung.row.color ? rung.row.color : Theme.colors.textMuted
    }
    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                Surfaces.showActionsMenu(rung, rung.verbs)
            else
                rung.opened()
        }
    }
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 52
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Row {
            width: parent.width
            spacing: 6
            StyledText {
                id: nameText
                width: Math.min(implicitWidth, parent.width - (tag.visible ? tag.width + 6 : 0))
                elide: Text.ElideRight
                color: rung.row.color ? rung.row.color : Theme.colors.text
                text: rung.row.name || ""
            }
            KChip {
                id: tag
                visible: !!rung.row.bot
                label: ServersTexts.botRole
                anchors.verticalCenter: nameText.verticalCenter
            }
        }
        StyledText {
            width: parent.width
            textStyle: "small"
            elide: Text.ElideRight
            color: Theme.colors.textMuted
            text: rung.row.subtitle || ""
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        width: 28
        height: parent.height
        KIcon {
            objectName: "role-handle-" + (rung.row.id || "")
            visible: !!rung.row.movable
            anchors.centerIn: parent
            name: "drag_indicator"
            MouseArea {
                id: handle
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.SizeVerCursor
                property real startY: 0
                onPressed: (mouse) => startY = mapToItem(null, mouse.x, mouse.y).y
                onReleased: (mouse) => {
                    const steps = Math.round((mapToItem(null, mouse.x, mouse.y).y - startY) / rung.height)
                    if (steps !== 0) rung.dropped(steps)
                }
            }
        }
        KIcon {
            visible: !rung.row.movable && !!rung.row.readOnly
            anchors.centerIn: parent
            name: "lock"
            size: 18
        }
    }
}
