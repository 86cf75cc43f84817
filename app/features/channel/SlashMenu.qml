import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// The bot commands that match the slash being typed, grouped by bot: a
// heading per bot (its name, the BOT tag and, when it is not connected, its
// state), then its commands with their blanks in short and their
// description. The highlighted row follows the keys and the pointer; a
// click picks. At most 320 px high; the rest scrolls.
Rectangle {
    id: menu
    objectName: "slash-menu"
    // The items of ChannelPopups.slashItems.
    property var items: []
    property int highlight: 0
    // function(row) for both.
    property var hoverAction: null
    property var pickAction: null

    implicitHeight: Math.min(320, column.implicitHeight + 8)
    radius: 10
    color: Theme.colors.surfaceRaised
    border.width: 1
    border.color: Theme.colors.border
    clip: true

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 4
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        T.ScrollBar.vertical: DesignScrollBar {}

        Column {
            id: column
            width: flick.width
            Repeater {
                model: menu.items
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    readonly property bool heading: modelData.heading
                    readonly property int row: heading ? -1 : modelData.row
                    readonly property bool lit: !heading && row === menu.highlight
                    objectName: modelData.key
                    width: column.width
                    height: heading ? 32 : lines.implicitHeight + 12
                    radius: 6
                    color: lit ? Theme.colors.accentSoft : "transparent"

                    // A bot's heading.
                    UserAvatar {
                        id: avatar
                        visible: entry.heading
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        size: 20
                        userId: entry.modelData.botId
                        name: entry.modelData.name || ""
                    }
                    Row {
                        visible: entry.heading
                        x: avatar.x + avatar.width + 8
                        width: parent.width - x - 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        StyledText {
                            text: entry.modelData.name || ""
                            textStyle: "smallStrong"
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, parent.width - tag.width - botState.width - 12)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        BotTag { id: tag; anchors.verticalCenter: parent.verticalCenter }
                        Row {
                            id: botState
                            visible: (entry.modelData.stateText || "").length > 0
                            spacing: 4
                            anchors.verticalCenter: parent.verticalCenter
                            Rectangle {
                                width: 6; height: 6; radius: 3
                                color: Theme.colors.textMuted
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            StyledText {
                                objectName: "slash-menu-bot-state"
                                text: entry.modelData.stateText || ""
                                textStyle: "small"
                                color: Theme.colors.textMuted
                            }
                        }
                    }

                    // A command, under its bot.
                    Column {
                        id: lines
                        visible: !entry.heading
                        x: 36
                        y: 6
                        width: parent.width - x - 8
                        spacing: 2
                        Row {
                            width: parent.width
                            spacing: 8
                            StyledText {
                                id: name
                                text: entry.modelData.command || ""
                                textStyle: "bodyDense"
                                weight: 500
                            }
                            StyledText {
                                visible: text.length > 0
                                width: Math.min(implicitWidth, parent.width - name.width - 8)
                                anchors.baseline: name.baseline
                                text: entry.modelData.blanks || ""
                                textStyle: "small"
                                color: Theme.colors.textMuted
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        StyledText {
                            visible: text.length > 0
                            width: parent.width
                            text: entry.modelData.description || ""
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        enabled: !entry.heading
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onEntered: if (menu.hoverAction) menu.hoverAction(entry.row)
                        onClicked: if (menu.pickAction) menu.pickAction(entry.row)
                    }
                }
            }
        }
    }

    // After the highlight moves, its row comes into view: first at the
    // box's end, then at its start.
    onHighlightChanged: Qt.callLater(menu.showHighlighted)
    function showHighlighted() {
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.row === undefined || row.row !== menu.highlight)
                continue
            if (row.y + row.height > flick.contentY + flick.height)
                flick.contentY = row.y + row.height - flick.height
            if (row.y < flick.contentY)
                flick.contentY = row.y
            return
        }
    }
}
