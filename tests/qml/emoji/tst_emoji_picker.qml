import QtQuick
import QtTest
import Kavru.Design
import Kavru.Emoji
import KavruTest

// The emoji picker as a person uses it: the grid in a 352 px popover, the
// compact heights, arrows over a short row, Enter held, tones and picks,
// and a search without a match.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: pickerComponent
        EmojiPicker {}
    }

    TestCase {
        name: "EmojiPicker"
        when: windowShown

        function open(withPrefs, compact) {
            const picker = createTemporaryObject(pickerComponent, root, { compact: compact === true })
            picker.facade = EmojiTestbed.picker(picker, withPrefs)
            picker.facade.setGeometry(picker.width, picker.compact)
            picker.facade.setLanguage(Theme.language)
            picker.width = 352
            tryVerify(() => picker.facade.hasCatalogue && picker.facade.entryCount > 0)
            return picker
        }
        function cell(picker, text) {
            return findChild(picker.grid, "emoji-" + text)
        }

        function init() { EmojiTestbed.resetPrefs() }
        function cleanup() { Theme.language = "en" }

        function test_mediumGridHasEightColumnsOf42() {
            const picker = open(true, false)
            compare(picker.height, 420)
            tryCompare(picker.facade, "columns", 8)
            compare(picker.facade.cellWidth, 42)
            compare(picker.facade.glyphSize, 24)
            verify(picker.searchField.activeFocus)
            // No recent emoji: no recent tab.
            verify(!findChild(picker, "emoji-group-recent"))
            verify(findChild(picker, "emoji-group-smileys_emotion"))
            tryVerify(() => findChild(picker, "emoji-preview").visible)
            compare(findChild(picker, "emoji-preview-name").text, "grinning face")
        }

        function test_compactHeights_data() {
            return [
                { tag: "800", window: 800, keyboard: 0, height: 480 },
                { tag: "keyboard 400", window: 800, keyboard: 400, height: 304 },
                { tag: "300", window: 300, keyboard: 0, height: 240 },
            ]
        }
        function test_compactHeights(data) {
            const picker = createTemporaryObject(pickerComponent, root, { compact: true, windowHeight: data.window })
            compare(picker.facade.pickerHeight(true, data.window, data.keyboard), data.height)
            if (data.keyboard === 0)
                compare(picker.height, data.height)
            verify(!picker.searchField.activeFocus)
        }

        function test_compactCellsTakeNoFocusAndShowNoPreview() {
            const picker = open(false, true)
            picker.width = 400
            tryCompare(picker.facade, "cellWidth", 48)
            compare(picker.facade.glyphSize, 28)
            verify(!picker.searchField.activeFocus)
            verify(!findChild(picker, "emoji-preview").visible)
        }

        function test_arrowsOverAShortRowAndEnterHeld() {
            const picker = open(false, false)
            // smileys_emotion has 168 emoji: 21 full rows; people_body starts
            // after a heading. Find a section with a short last row.
            picker.searchField.text = "cat"
            tryVerify(() => picker.facade.entryCount > 8)
            const n = picker.facade.entryCount
            compare(picker.facade.activeIndex, 0)
            keyClick(Qt.Key_Right)
            compare(picker.facade.activeIndex, 1)
            compare(picker.searchField.cursorPosition, 3)  // the caret stayed
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(picker.facade.activeIndex, 0)
            keyClick(Qt.Key_Up)
            compare(picker.facade.activeIndex, 0)
            // Move to the 8th column, then down onto the shorter last row
            // when there is one.
            for (let i = 0; i < 7; ++i)
                keyClick(Qt.Key_Right)
            compare(picker.facade.activeIndex, 7)
            const lastRowCount = n % 8
            const rows = Math.ceil(n / 8)
            for (let r = 1; r < rows; ++r)
                keyClick(Qt.Key_Down)
            compare(picker.facade.activeIndex, lastRowCount === 0 ? n - 1 : n - 1)
            keyClick(Qt.Key_Up)
            compare(picker.facade.activeIndex, (rows - 2) * 8 + Math.min(7, (lastRowCount || 8) - 1))

            // Enter held: one pick.
            const picked = []
            picker.picked.connect((e) => picked.push(e))
            keyPress(Qt.Key_Return)
            EmojiTestbed.repeatKey(picker, Qt.Key_Return)
            EmojiTestbed.repeatKey(picker, Qt.Key_Return)
            keyRelease(Qt.Key_Return)
            compare(picked.length, 1)
        }

        function test_typingResetsToTheFirstResultAndNoMatchSaysSo() {
            const picker = open(false, false)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Right)
            compare(picker.facade.activeIndex, 2)
            keyClick("h")
            tryCompare(picker.facade, "activeIndex", 0)
            compare(picker.grid.contentY, picker.grid.originY)
            verify(!findChild(picker, "emoji-tabs").visible)
            picker.searchField.text = "zzzqqq"
            tryVerify(() => findChild(picker, "emoji-empty").visible)
            compare(findChild(picker, "emoji-empty").text, "No emoji found")
            verify(!findChild(picker, "emoji-preview").visible)
            verify(!picker.grid.visible)
            Theme.language = "tr"
            compare(findChild(picker, "emoji-empty").text, "Emoji bulunamadı")
        }

        function test_tonesAndRecentUse() {
            const picker = open(true, false)
            mouseClick(findChild(picker, "emoji-tone"))
            tryVerify(() => findChild(picker, "emoji-tone-medium") && findChild(picker, "emoji-tone-medium").visible)
            verify(!findChild(picker, "emoji-tabs").visible)
            mouseClick(findChild(picker, "emoji-tone-medium"))
            tryCompare(picker.facade, "toneName", "medium")
            compare(picker.facade.toneRowOpen, false)
            compare(picker.facade.toneHand, "✋🏽")

            // A toned pick answers the toned form and records the default.
            picker.searchField.text = "thumbs up"
            tryVerify(() => cell(picker, "👍🏽") !== null)
            const picked = []
            picker.picked.connect((e) => picked.push(e))
            mouseClick(cell(picker, "👍🏽"))
            compare(picked, ["👍🏽"])
            tryVerify(() => EmojiTestbed.recent.join(",") === "👍")

            // The next picker shows it under "recent", in the tone.
            const next = open(true, false)
            tryVerify(() => findChild(next, "emoji-group-recent") !== null)
            tryVerify(() => cell(next, "👍🏽") !== null)
        }

        function test_arrowsScrollTheActiveRowIntoViewAndScrollingMovesTheSection() {
            const picker = open(false, false)
            tryCompare(picker.facade, "columns", 8)
            for (let i = 0; i < 12; ++i)
                keyClick(Qt.Key_Down)
            compare(picker.facade.activeIndex, 96)
            // Row 13 (a heading, then 12 rows down) ends at the list's bottom.
            const bottom = 13 * 40 + 40
            tryCompare(picker.grid, "contentY", picker.grid.originY + bottom - picker.grid.height)
            keyClick(Qt.Key_Up)
            compare(picker.facade.activeIndex, 88)

            // Scrolling past the people heading makes it the active section.
            const row = picker.facade.headingRow("people_body")
            picker.grid.contentY = picker.grid.originY + row * 40
            tryCompare(picker.facade, "activeSection", "people_body")
        }

        function test_tabJumpsToItsSection() {
            const picker = open(false, false)
            tryVerify(() => findChild(picker, "emoji-group-flags") !== null)
            mouseClick(findChild(picker, "emoji-group-flags"))
            tryCompare(picker.facade, "activeSection", "flags")
            verify(picker.grid.contentY - picker.grid.originY > 0)
        }
    }
}
