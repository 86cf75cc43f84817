import QtQuick
import Kavru.Design

// The people, roles and @everyone the "@" being typed may name: a member
// with its avatar (and "@handle" when it differs from the name), a role
// with a dot in its colour, @everyone as a role without one. The
// highlighted row follows the keys and the pointer; a click picks.
Rectangle {
    id: picker
    objectName: "mention-picker"
    // The items of ChannelPopups.mentionItems.
    property var items: []
    // -1 for none.
    property int highlight: -1
    property var hoverAction: null
    property var pickAction: null

    implicitHeight: column.implicitHeight + 8
    radius: 8
    color: Theme.colors.surfaceRaised
    border.width: 1
    border.color: Theme.colors.border

    Column {
        id: column
        x: 4
        y: 4
        width: parent.width - 8
        Repeater {
            model: picker.items
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                objectName: modelData.key
                readonly property bool lit: index === picker.highlight
                width: column.width
                height: 36
                radius: 6
                color: lit ? Theme.colors.accentSoft : "transparent"

                UserAvatar {
                    id: avatar
                    visible: row.modelData.kind === "member"
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    size: 24
                    userId: row.modelData.userId
                    name: row.modelData.label
                }
                Rectangle {
                    id: dot
                    visible: row.modelData.kind !== "member"
                    x: 8 + 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: row.modelData.colour !== "" ? row.modelData.colour : Theme.colors.textMuted
                }
                Row {
                    x: 8 + 24 + 10
                    width: parent.width - x - 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    StyledText {
                        id: label
                        text: row.modelData.kind === "member" && row.modelData.handle !== ""
                              ? row.modelData.label : "@" + row.modelData.label
                        textStyle: "bodyDense"
                        color: row.modelData.kind === "role" && row.modelData.colour !== ""
                               ? row.modelData.colour : Theme.colors.text
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width - (tag.visible ? tag.width + 6 : 0)
                                        - (handle.visible ? Math.min(handle.implicitWidth, parent.width / 2) + 6 : 0))
                    }
                    BotTag {
                        id: tag
                        visible: row.modelData.bot
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    StyledText {
                        id: handle
                        visible: row.modelData.kind === "member" && row.modelData.handle !== ""
                        text: "@" + row.modelData.handle
                        textStyle: "small"
                        color: Theme.colors.textMuted
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width / 2)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onPositionChanged: if (!row.lit && picker.hoverAction) picker.hoverAction(row.index)
                    onEntered: if (!row.lit && picker.hoverAction) picker.hoverAction(row.index)
                    onClicked: if (picker.pickAction) picker.pickAction(row.index)
                }
            }
        }
    }
}
