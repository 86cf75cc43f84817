import QtQuick
import Kavru.Design
import Kavru.Emoji

// Who reacted, emoji by emoji: the body of the reactors sheet.
Item {
    id: sheet
    objectName: "reactors"

    property var host: null
    property var nameOf: null
    property string selfUserId: ""
    // [{emoji, count, userIds}]
    property var tallies: []

    function nameFor(id) {
        return typeof nameOf === "function" ? nameOf(id) : id
    }

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 16

    Column {
        id: column
        width: parent.width

        StyledText {
            x: 16
            topPadding: 16
            bottomPadding: 6
            width: parent.width - 32
            text: EmojiTexts.reactions
            textStyle: "heading"
            color: Theme.colors.text
        }
        Repeater {
            model: sheet.tallies
            Column {
                id: group
                required property var modelData
                width: column.width
                Row {
                    objectName: "reactors-" + group.modelData.emoji
                    x: 16
                    topPadding: 12
                    bottomPadding: 6
                    spacing: 6
                    EmojiText {
                        text: group.modelData.emoji
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        lineHeight: 1.2
                    }
                    StyledText {
                        text: group.modelData.count
                        textStyle: "smallStrong"
                        color: Theme.colors.textMuted
                    }
                }
                Repeater {
                    model: group.modelData.userIds
                    Row {
                        id: line
                        required property string modelData
                        x: 16
                        width: column.width - 32
                        topPadding: 6
                        bottomPadding: 6
                        spacing: 12
                        UserAvatar {
                            userId: line.modelData
                            name: sheet.nameFor(line.modelData)
                            size: 28
                            dot: "none"
                        }
                        StyledText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: line.width - 28 - 12
                            text: line.modelData === sheet.selfUserId ? EmojiTexts.you : sheet.nameFor(line.modelData)
                            textStyle: "body"
                            color: Theme.colors.text
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }
}
