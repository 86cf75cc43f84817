import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Emoji
import KavruTest

// The chips under a message and the quick reactions as a person uses them.
Item {
    id: root
    width: 800
    height: 600
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: chipsComponent
        ReactionChips { width: 400 }
    }
    Component {
        id: quickComponent
        QuickReactionsRow {}
    }

    TestCase {
        name: "Reactions"
        when: windowShown

        function chips(choice) {
            return createTemporaryObject(chipsComponent, root, { choice: choice, nameOf: (id) => "Name " + id })
        }
        function lastToggle() {
            const all = EmojiTestbed.toggles
            return all[all.length - 1]
        }
        function cleanup() { Theme.language = "en" }

        function test_nineteenThenTwentyTallies() {
            const nineteen = chips(EmojiTestbed.choice(19, true, true, {}, root))
            verify(findChild(nineteen, "reaction-" + EmojiTestbed.sampleEmoji(0)))
            verify(findChild(nineteen, "reaction-add").visible)
            const quick19 = createTemporaryObject(quickComponent, root, { choice: nineteen.choice })
            verify(findChild(quick19, "quick-reaction-more").visible)
            verify(findChild(quick19, "quick-reaction-👍"))

            const twenty = chips(EmojiTestbed.choice(19, true, true, { "😂": ["u2"] }, root))
            verify(!findChild(twenty, "reaction-add").visible)
            const quick20 = createTemporaryObject(quickComponent, root, { choice: twenty.choice })
            verify(!findChild(quick20, "quick-reaction-more").visible)
            verify(!findChild(quick20, "quick-reaction-👍"))
            verify(findChild(quick20, "quick-reaction-😂"))

            // Pressing one's own chip removes it; someone else's adds to it.
            mouseClick(findChild(twenty, "reaction-" + EmojiTestbed.sampleEmoji(0)))
            compare(lastToggle(), { emoji: EmojiTestbed.sampleEmoji(0), on: false })
            mouseClick(findChild(twenty, "reaction-😂"))
            compare(lastToggle(), { emoji: "😂", on: true })
        }

        function test_cannotReactStillRemovesOwn() {
            const view = chips(EmojiTestbed.choice(2, false, true, {}, root))
            verify(!findChild(view, "reaction-add").visible)
            const quick = createTemporaryObject(quickComponent, root, { choice: view.choice })
            verify(!findChild(quick, "quick-reaction-👍"))
            verify(!view.choice.any)
            const before = EmojiTestbed.toggles.length
            mouseClick(findChild(view, "reaction-" + EmojiTestbed.sampleEmoji(1)))
            compare(EmojiTestbed.toggles.length, before)
            mouseClick(findChild(view, "reaction-" + EmojiTestbed.sampleEmoji(0)))
            compare(lastToggle(), { emoji: EmojiTestbed.sampleEmoji(0), on: false })
        }

        function test_elevenReactorsNamedAfterTheRead() {
            const view = chips(EmojiTestbed.countedChoice("👍", 11, false, root))
            const chip = findChild(view, "reaction-👍")
            compare(chip.Accessible.name, "👍, 11 reactions")
            const reads = EmojiTestbed.reactorReads
            mouseMove(chip, 5, 5)
            tryCompare(EmojiTestbed, "reactorReads", reads + 1)
            mouseMove(chip, 8, 8)
            compare(EmojiTestbed.reactorReads, reads + 1)  // one read at a time
            EmojiTestbed.answerReactors("👍", 11)
            const ten = "Name u0, Name u1, Name u2, Name u3, Name u4, Name u5, Name u6, Name u7, Name u8, Name u9"
            tryVerify(() => findChild(view, "reaction-👍").modelData.names === ten + " and 1 more")
            Theme.language = "tr"
            tryVerify(() => findChild(view, "reaction-👍").modelData.names === ten + " ve 1 kişi daha")
            compare(findChild(view, "reaction-👍").Accessible.name, "👍, 11 tepki")
        }

        function test_longPressListsTheReactors() {
            const view = chips(EmojiTestbed.choice(0, true, false, { "👍": ["me", "u1"] }, root))
            const chip = findChild(view, "reaction-👍")
            const before = EmojiTestbed.toggles.length
            mousePress(chip)
            TestClock.advance(Design.longPressMs() + 10)
            mouseRelease(chip)
            tryVerify(() => findChild(root.overlay, "reactors") !== null)
            const sheet = findChild(root.overlay, "reactors")
            verify(findChild(sheet, "reactors-👍") !== null)
            // The long press does not toggle.
            compare(EmojiTestbed.toggles.length, before)
            keyClick(Qt.Key_Escape)
        }

        // A press that drags more than 18 px from where it began is no long
        // press: it lists no one.
        function test_aDraggedPressListsNoReactors_data() {
            return [
                { tag: "held still", moveBy: 0, lists: true },
                { tag: "moved 12 px", moveBy: 12, lists: true },
                { tag: "dragged 30 px away", moveBy: 30, lists: false },
            ]
        }
        function test_aDraggedPressListsNoReactors(data) {
            const view = chips(EmojiTestbed.choice(0, true, false, { "👍": ["me", "u1"] }, root))
            const chip = findChild(view, "reaction-👍")
            mousePress(chip, 4, 4)
            if (data.moveBy > 0)
                mouseMove(chip, 4 + data.moveBy, 4, -1, Qt.LeftButton)
            TestClock.advance(Design.longPressMs() + 10)
            compare(chip.longPressed, data.lists)
            mouseRelease(chip, 4 + data.moveBy, 4)
            if (data.lists) {
                tryVerify(() => findChild(root.overlay, "reactors") !== null)
                keyClick(Qt.Key_Escape)
            }
        }

        function test_quickCellsAreNamedFromTheCatalogue() {
            const quick = createTemporaryObject(quickComponent, root,
                                                { choice: EmojiTestbed.choice(0, true, false, {}, root) })
            const picks = []
            quick.pick.connect((e) => picks.push(e))
            const thumbs = findChild(quick, "quick-reaction-👍")
            compare(thumbs.Accessible.name.length > 0, true)
            mouseClick(thumbs)
            compare(picks, ["👍"])
        }
    }
}
