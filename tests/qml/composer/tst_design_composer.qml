import QtQuick
import QtTest
import Kavru.Design
import Kavru.Composer

// The composer as a person uses it: typing, Enter and Shift+Enter, an input
// method's composition, a held Enter, ArrowUp and Escape, Tab and Shift+Tab
// out of the field, a disabled box, the notice line and the placeholder that
// fits.
Item {
    id: root
    width: 640
    height: 400

    property int sends: 0
    property int edits: 0
    property int escapes: 0
    property bool editable: false

    Component {
        id: composerComponent
        DesignComposer {
            id: c
            width: root.width
            controller: ComposerController {}
            hint: "Message Ada"
            onSendRequested: { root.sends += 1; controller.clear() }
            onTyped: notice = ""
            arrowUpAction: function() { root.edits += 1; return root.editable }
            escapeAction: function() { root.escapes += 1 }
        }
    }

    TestCase {
        name: "DesignComposer"
        when: windowShown

        function open(props) {
            root.sends = 0
            root.edits = 0
            root.escapes = 0
            root.editable = false
            const c = createTemporaryObject(composerComponent, root, props || {})
            const field = findChild(c, "composer-field")
            field.forceActiveFocus()
            return c
        }

        function test_enterSendsShiftEnterBreaksTheLine() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick(Qt.Key_Return)
            compare(root.sends, 0, "an empty field sends nothing")
            compare(field.text, "", "and gets no line break")
            keyClick("h")
            keyClick("i")
            compare(c.controller.text, "hi")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(root.sends, 0)
            compare(field.text, "hi\n")
            keyClick("x")
            keyClick(Qt.Key_Enter, Qt.KeypadModifier)
            compare(root.sends, 1)
            compare(field.text, "")
            verify(field.activeFocus)
        }

        function test_noSendDuringAComposition() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick("a")
            KeyEvents.compose(field, "ka")
            verify(field.inputMethodComposing)
            keyClick(Qt.Key_Return)
            compare(root.sends, 0)
            KeyEvents.compose(field, "")
            verify(!field.inputMethodComposing)
            keyClick(Qt.Key_Return)
            compare(root.sends, 1)
        }

        function test_aHeldEnterDoesNotFillTheClearedField() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick("a")
            keyClick(Qt.Key_Return)
            compare(root.sends, 1)
            for (let i = 0; i < 5; ++i)
                verify(KeyEvents.repeat(field, Qt.Key_Return, Qt.NoModifier))
            compare(field.text, "")
            compare(root.sends, 1, "repeats never send")
            keyClick("b")
            KeyEvents.repeat(field, Qt.Key_Return, Qt.ShiftModifier)
            KeyEvents.repeat(field, Qt.Key_Return, Qt.ShiftModifier)
            compare(field.text, "b\n\n", "a held Shift+Enter still repeats")
        }

        function test_arrowUpInAnEmptyFieldAndEscape() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick(Qt.Key_Up)
            compare(root.edits, 1)
            keyClick("a")
            keyClick(Qt.Key_Up)
            compare(root.edits, 1, "a field with text keeps its ArrowUp")
            keyClick(Qt.Key_Escape)
            compare(root.escapes, 1)
            c.escapeAction = null
            keyClick(Qt.Key_Escape)
            compare(root.escapes, 1)
        }

        // Tab leaves the field for the next control (the emoji and send
        // buttons are not in the tab order), Shift+Tab comes back and goes on
        // to the attach button; the message never gets a tab character.
        function test_tabMovesTheFocusOutOfTheField() {
            const scene = createTemporaryObject(tabSceneComponent, root)
            const c = findChild(scene, "design-composer")
            const field = findChild(c, "composer-field")
            const attach = findChild(c, "attach-button")
            const before = findChild(scene, "before-composer")
            const after = findChild(scene, "after-composer")
            field.forceActiveFocus()
            keyClick("a")
            keyClick(Qt.Key_Tab)
            verify(after.activeFocus, "Tab reaches the control after the composer")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(field.activeFocus, "Shift+Tab comes back to the field")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(attach.activeFocus, "and on to the attach button")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(before.activeFocus)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            verify(field.activeFocus, "Tab enters the field from the attach button")
            verify(KeyEvents.repeat(field, Qt.Key_Tab, Qt.NoModifier))
            verify(after.activeFocus, "a held Tab moves on too")
            compare(c.controller.text, "a")
        }

        function test_tabWithNothingElseToFocusLeavesTheTextAlone() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick("a")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(field.activeFocus)
            compare(field.text, "a")
            compare(c.controller.text, "a")
        }

        function test_aDisabledComposerSendsNothingAndIsDimmed() {
            const c = open()
            c.controller.setValue("queued", 6, 6)
            c.enabled = false
            const box = findChild(c, "composer-box")
            compare(box.opacity, 0.45)
            const send = findChild(c, "composer-send")
            mouseClick(send)
            compare(root.sends, 0)
            c.enabled = true
            verify(send.active)
            mouseClick(send)
            compare(root.sends, 1)
            verify(!send.active)
        }

        function test_noticeTurnsTheBorderRedUntilTyping() {
            const c = open({ notice: ComposerTexts.slowDown })
            const box = findChild(c, "composer-box")
            const line = findChild(c, "composer-notice")
            verify(line.visible)
            compare(findChild(c, "composer-notice-text").text, "Slow down — try again in a few seconds.")
            tryCompare(box.border, "color", Theme.colors.danger)
            keyClick("a")
            verify(!line.visible)
            tryCompare(box.border, "color", Theme.colors.accent)
        }

        function test_placeholderFallsBackToAShorterOne() {
            const c = open({ hint: "Message the whole design team about the release",
                             shorterHints: ["Message the team", "Team", "Message everybody"] })
            const placeholder = findChild(c, "composer-placeholder")
            compare(placeholder.text, "Message the whole design team about the release")
            c.width = 260
            compare(placeholder.text, "Message the team")
            c.width = 150
            compare(placeholder.text, "Team", "the first that fits")
            c.width = 80
            compare(placeholder.text, "Message everybody", "none fits: the last one")
            keyClick("a")
            verify(!placeholder.visible)
        }

        function test_barsAndTurkishTexts() {
            const c = open({ bar: editingBarComponent })
            const bar = findChild(c, "editing-bar")
            verify(bar)
            compare(findChild(bar, "editing-bar-text").text, "Editing message")
            mouseClick(findChild(bar, "composer-bar-close"))
            compare(root.escapes, 1)
            Theme.language = "tr"
            compare(findChild(bar, "editing-bar-text").text, "Mesaj düzenleniyor")
            Theme.language = "en"
        }

        function test_growsToSixLinesThenScrolls() {
            const c = open()
            const scroll = findChild(c, "composer-scroll")
            fuzzyCompare(scroll.height, 36, 1)
            keyClick("a")
            for (let i = 0; i < 3; ++i) {
                keyClick(Qt.Key_Return, Qt.ShiftModifier)
                keyClick("b")
            }
            verify(scroll.height > 40)
            verify(!scroll.interactive)
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Return, Qt.ShiftModifier)
                keyClick("c")
            }
            compare(scroll.height, scroll.maxHeight)
            verify(scroll.interactive)
            verify(scroll.contentY > 0, "the caret's line is in view")
        }

        function test_emojiReplacesTheSelection() {
            const c = open()
            const field = findChild(c, "composer-field")
            keyClick("a")
            keyClick("b")
            field.select(0, 1)
            c.insertEmoji("🙂")
            compare(c.controller.text, "🙂b")
            compare(field.cursorPosition, 2)
            // A picker closed without a choice answers nothing.
            c.insertEmoji(undefined)
            c.insertEmoji("")
            compare(c.controller.text, "🙂b")
            compare(field.cursorPosition, 2)
        }
    }

    Component {
        id: tabSceneComponent
        Column {
            width: root.width
            KButton { objectName: "before-composer"; text: "Before" }
            DesignComposer {
                width: root.width
                controller: ComposerController {}
                showAttach: true
            }
            KButton { objectName: "after-composer"; text: "After" }
        }
    }

    Component {
        id: editingBarComponent
        EditingBar { onClosed: root.escapes += 1 }
    }
}
