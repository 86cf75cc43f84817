import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Emoji
import KavruTest

// The picker and the quick reactions as surfaces open them: the 352 px
// picker popover answering a pick, and the React popover (296 px) closed by
// Escape or going on to the picker through "more".
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay
    property var answers: []

    Component {
        id: slotComponent
        QuickReactionsSheetSlot {}
    }

    KButton { id: anchor; objectName: "anchor"; text: "Emoji"; x: 600; y: 20 }

    TestCase {
        name: "EmojiSurfaces"
        when: windowShown

        function find(name) { return findChild(root.overlay, name) }
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }
        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            root.answers = []
            root.width = 1024
            tryCompare(Surfaces.rootOf(anchor), "width", 1024)
            TestClock.advance(1000)
        }

        function test_compactWindowOpensTheSheet() {
            root.width = 400
            tryCompare(Surfaces.rootOf(anchor), "width", 400)
            Emoji.showEmojiPicker(anchor, (value) => { root.answers = root.answers.concat([value]) })
            tryVerify(() => find("emoji-picker") !== null)
            const picker = find("emoji-picker")
            verify(picker.compact)
            tryVerify(() => picker.facade.entryCount > 0)
            verify(!picker.searchField.activeFocus)
            tryCompare(picker.facade, "glyphSize", 28)
            // Cells of the first layout (before the sheet had its width) go away.
            tryVerify(() => {
                const cell = findChild(picker.grid, "emoji-😀")
                return cell !== null && cell.width === 48
            })
            const first = findChild(picker.grid, "emoji-😀")
            mouseClick(first)
            tryCompare(root, "answers", ["😀"])
        }

        function test_pickerPopoverAnswersThePick() {
            const popover = Emoji.showEmojiPicker(anchor, (value) => { root.answers = root.answers.concat([value]) })
            tryVerify(() => find("emoji-picker") !== null)
            compare(popover.width, 352)
            compare(popover.alignment, "end")
            const picker = find("emoji-picker")
            tryVerify(() => picker.facade.entryCount > 0)
            tryVerify(() => picker.searchField.activeFocus)
            keyClick("t")
            keyClick("h")
            keyClick("u")
            keyClick("m")
            keyClick("b")
            tryVerify(() => picker.facade.activeName === "thumbs up")
            const expected = picker.facade.activeText
            keyClick(Qt.Key_Return)
            tryCompare(root, "answers", [expected])
            tryVerify(() => find("emoji-picker") === null)
        }

        function test_reactPopoverEscapeAndMore() {
            const choice = EmojiTestbed.choice(0, true, false, {}, root)
            const before = EmojiTestbed.toggles.length
            const popover = Emoji.pickReaction(anchor, choice)
            tryVerify(() => find("quick-reactions") !== null)
            compare(popover.width, 296)
            keyClick(Qt.Key_Escape)
            tryVerify(() => find("quick-reactions") === null)
            settle()
            compare(EmojiTestbed.toggles.length, before)

            TestClock.advance(1000)
            Emoji.pickReaction(anchor, choice)
            tryVerify(() => find("quick-reaction-more") !== null)
            mouseClick(find("quick-reaction-more"))
            tryVerify(() => find("emoji-picker") !== null && find("quick-reactions") === null)
            const picker = find("emoji-picker")
            tryVerify(() => picker.facade.entryCount > 0)
            keyClick(Qt.Key_Return)
            tryCompare(EmojiTestbed.toggles, "length", before + 1)
            compare(EmojiTestbed.toggles[before].on, true)
        }

        function test_sheetSlotClosesTheSheetFirst() {
            const events = []
            const choice = EmojiTestbed.choice(0, true, false, {}, root)
            const before = EmojiTestbed.toggles.length
            const slot = createTemporaryObject(slotComponent, root, {
                context: anchor, choice: choice, closeSheet: () => events.push("closed " + EmojiTestbed.toggles.length)
            })
            const more = findChild(slot, "quick-reaction-more")
            tryVerify(() => more.x > 0)  // the row is laid out
            mouseClick(findChild(slot, "quick-reaction-👍"))
            compare(events, ["closed " + before])
            compare(EmojiTestbed.toggles.length, before + 1)

            mouseClick(more)
            compare(events.length, 2)
            tryVerify(() => find("emoji-picker") !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => find("emoji-picker") === null)
        }

        function test_quickPickTogglesAtOnce() {
            const choice = EmojiTestbed.choice(0, true, false, {}, root)
            const before = EmojiTestbed.toggles.length
            Emoji.pickReaction(anchor, choice)
            tryVerify(() => find("quick-reaction-😂") !== null)
            const cell = find("quick-reaction-😂")
            tryVerify(() => cell.x > 0)  // laid out in its row
            mouseClick(cell)
            tryCompare(EmojiTestbed.toggles, "length", before + 1)
            compare(EmojiTestbed.toggles[before].emoji, "😂")
        }
    }
}
