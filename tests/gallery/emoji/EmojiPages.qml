import QtQuick
import Kavru.Design
import Kavru.Emoji

// The emoji picker (open, and with its tone row), the reactions and the
// list of who reacted, over fakes (EmojiTestbed).
Item {
    id: pages
    readonly property var list: [pageEmojiPicker, pageEmojiTones, { page: pageReactions, shown: () => Qt.callLater(pages.openReactors) }]

    function openReactors() {
        window.keep([Emoji.showReactors(window.anchor, (id) => pages.sampleName(id), "me", [
            { emoji: "👍", count: 3, userIds: ["me", "u1", "u2"] },
            { emoji: "❤️", count: 1, userIds: ["u3"] },
            { emoji: "🎉", count: 12, userIds: [] },
        ])])
    }

    function sampleName(id) {
        const names = { u1: "Ayşe Yılmaz", u2: "Kemal <b>Demir</b>", u3: "Işıl Çelik", u4: "Jordan Lee" }
        return names[id] || id
    }

    Component {
        id: pageEmojiPicker
        Item {
            Rectangle {
                x: window.compact ? 0 : 40
                y: window.compact ? parent.height - height : 40
                width: window.compact ? parent.width : 352
                height: picker.height
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                radius: window.compact ? 0 : 12
                EmojiPicker {
                    id: picker
                    width: parent.width
                    compact: window.compact
                    windowHeight: window.height
                    facade: EmojiTestbed.picker(picker, false)
                }
            }
        }
    }
    Component {
        id: pageEmojiTones
        Item {
            Rectangle {
                x: window.compact ? 0 : 40
                y: window.compact ? parent.height - height : 40
                width: window.compact ? parent.width : 352
                height: tonePicker.height
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                radius: window.compact ? 0 : 12
                EmojiPicker {
                    id: tonePicker
                    width: parent.width
                    compact: window.compact
                    windowHeight: window.height
                    facade: EmojiTestbed.picker(tonePicker, false)
                    Component.onCompleted: {
                        facade.chooseTone("mediumDark")
                        facade.toggleToneRow()
                    }
                }
            }
        }
    }
    Component {
        id: pageReactions
        Column {
            x: 40
            y: 200
            spacing: 16
            width: parent.width - 80
            StyledText { textStyle: "smallStrong"; text: window.sample("A conversation message", "Bir sohbet mesajı") }
            ReactionChips {
                width: parent.width
                choice: EmojiTestbed.choice(0, true, false, { "👍": ["me", "u1", "u2"], "❤️": ["u3"], "😂": ["u1"] }, window)
                nameOf: (id) => pages.sampleName(id)
            }
            StyledText { textStyle: "smallStrong"; text: window.sample("Twenty reactions: full", "Yirmi tepki: dolu") }
            ReactionChips {
                width: Math.min(parent.width, 520)
                choice: EmojiTestbed.choice(20, true, true, {}, window)
                nameOf: (id) => pages.sampleName(id)
            }
            StyledText { textStyle: "smallStrong"; text: window.sample("Quick reactions", "Hızlı tepkiler") }
            QuickReactionsRow {
                choice: EmojiTestbed.choice(0, true, false, { "❤️": ["me"] }, window)
            }
        }
    }
}
