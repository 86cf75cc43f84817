import QtQuick
import Kavru.Design
import Kavru.Emoji

// The quick reactions a message offers, then "more" while a new emoji
// fits. Each cell is named from the catalogue once it is loaded.
Item {
    id: row
    objectName: "quick-reactions"

    property ReactionChoiceHandle choice: null

    signal pick(string emoji)
    signal more()

    implicitWidth: cells.implicitWidth + 16
    implicitHeight: 40 + 12

    EmojiSource { id: emojiSource }

    Row {
        id: cells
        x: 8
        y: 6
        Repeater {
            model: row.choice ? row.choice.quick : []
            EmojiGlyphButton {
                required property string modelData
                objectName: "quick-reaction-" + modelData
                width: 40
                height: 40
                cornerRadius: 20
                glyph: modelData
                glyphSize: 22
                selected: row.choice.isMine(modelData)
                hoverLabel: emojiSource.nameOf(modelData, Theme.language)
                onClicked: row.pick(modelData)
            }
        }
        EmojiGlyphButton {
            objectName: "quick-reaction-more"
            visible: row.choice !== null && row.choice.more
            width: 40
            height: 40
            cornerRadius: 20
            iconName: "add_reaction"
            glyphSize: 20
            hoverLabel: EmojiTexts.addReaction
            onClicked: row.more()
        }
    }
}
