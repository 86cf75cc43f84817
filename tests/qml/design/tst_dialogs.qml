import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design

// Sheets, dialogs and forms: the confirm dialog's answers, typed-name
// arming, destructive dialogs swallowing Enter, the notice, the name form
// and the adaptive sheet on both size classes.
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay

    KButton { id: opener; text: "Open"; x: 20; y: 20 }

    TestCase {
        id: test
        name: "Dialogs"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        property var answers: []
        function record(value) { answers.push(value) }
        function find(name) { return findChild(root.overlay, name) }

        function initTestCase() { Theme.reducedMotion = true }
        // The window follows the test's root item a moment later.
        function setWidth(width) {
            root.width = width
            tryCompare(Surfaces.rootOf(opener), "width", width)
        }
        function init() {
            answers = []
            setWidth(1024)
        }
        property var opened: []
        function keep(surface) { opened.push(surface); return surface }
        function cleanup() {
            for (let i = 0; i < opened.length; ++i)
                if (opened[i] && opened[i].visible) opened[i].close()
            opened = []
            settle()
        }

        function openConfirm(options) {
            keep(Surfaces.showConfirm(opener, "Delete <b>server</b>?", "It goes for good.", "Delete", options,
                                      (v) => test.record(v)))
            tryVerify(() => find("confirm-dialog") !== null)
            return find("confirm-dialog")
        }

        function test_closedWithoutConfirmingAnswersFalse_data() {
            return [
                { tag: "Escape", how: "escape" },
                { tag: "scrim click", how: "scrim" },
                { tag: "cancel button", how: "cancel" },
            ]
        }
        function test_closedWithoutConfirmingAnswersFalse(data) {
            const dialog = openConfirm({})
            if (data.how === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.how === "scrim")
                mouseClick(root, 5, root.height - 5)
            else
                mouseClick(find("confirm-dialog-cancel"))
            tryCompare(test, "answers", [false])
        }

        function test_confirmAnswersTrue() {
            openConfirm({ destructive: false })
            mouseClick(find("confirm-dialog-confirm"))
            tryCompare(test, "answers", [true])
        }

        function test_titleIsPlainText() {
            openConfirm({})
            compare(find("confirm-dialog-title").text, "Delete <b>server</b>?")
            compare(find("confirm-dialog-title").textFormat, Text.PlainText)
        }

        function test_typedNameArms_data() {
            return [
                { tag: "exact", typed: "Kavru HQ", armed: true },
                { tag: "spaces around", typed: "  Kavru HQ  ", armed: true },
                { tag: "other case", typed: "kavru hq", armed: false },
                { tag: "part", typed: "Kavru", armed: false },
                { tag: "nothing", typed: "", armed: false },
            ]
        }
        function test_typedNameArms(data) {
            const dialog = openConfirm({ typedName: "Kavru HQ" })
            const field = find("confirm-dialog-typed")
            verify(field.activeFocus, "the typed-name field has the focus on opening")
            field.text = data.typed
            compare(find("confirm-dialog-confirm").enabled, data.armed)
            // Enter in the field never confirms.
            keyClick(Qt.Key_Return)
            settle()
            verify(find("confirm-dialog") !== null)
            compare(answers.length, 0)
        }

        function test_destructiveDialogSwallowsEnter_data() {
            return [
                { tag: "Enter on cancel", key: Qt.Key_Return, focus: "confirm-dialog-cancel" },
                { tag: "keypad Enter on cancel", key: Qt.Key_Enter, focus: "confirm-dialog-cancel" },
                { tag: "Enter on confirm", key: Qt.Key_Return, focus: "confirm-dialog-confirm" },
            ]
        }
        function test_destructiveDialogSwallowsEnter(data) {
            openConfirm({ destructive: true })
            find(data.focus).forceActiveFocus()
            keyClick(data.key)
            settle()
            verify(find("confirm-dialog") !== null, "the dialog stays open")
            compare(answers.length, 0)
            keyClick(Qt.Key_Escape)
            tryCompare(test, "answers", [false])
        }

        function test_enterPressesCancelInAPlainDialog() {
            openConfirm({ destructive: false })
            verify(find("confirm-dialog-cancel").activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(test, "answers", [false])
        }

        function test_noticeEnterPressesItsButton() {
            keep(Surfaces.showNotice(opener, "Why?", "Because.", "Got it", (v) => test.record(v)))
            tryVerify(() => find("attachment-why-explainer") !== null)
            verify(find("confirm-dialog-cancel") === null || !find("confirm-dialog-cancel").visible)
            keyClick(Qt.Key_Return)
            tryCompare(test, "answers", [true])
        }

        function test_confirmPanelWidth() {
            setWidth(700)
            openConfirm({})
            compare(find("confirm-dialog-panel").width, 440)
        }

        function test_nameForm_data() {
            return [
                { tag: "trimmed", typed: "  Team  ", enabled: true, result: "Team" },
                { tag: "only spaces", typed: "   ", enabled: false, result: undefined },
            ]
        }
        function test_nameForm(data) {
            keep(Surfaces.showNameForm(opener, "Rename", "", "Save", {}, (v) => test.record(v)))
            tryVerify(() => find("name-form-field") !== null)
            const field = find("name-form-field")
            tryVerify(() => field.activeFocus)
            field.text = data.typed
            compare(find("name-form-save").enabled, data.enabled)
            keyClick(Qt.Key_Return)
            if (data.enabled) {
                tryCompare(test, "answers", [data.result])
            } else {
                settle()
                compare(answers.length, 0)
                mouseClick(find("form-dialog-close"))
                tryCompare(test, "answers", [undefined])
            }
        }

        Component {
            id: sheetBody
            Item { objectName: "sheet-content"; implicitHeight: 120 }
        }

        function test_adaptiveSheet_data() {
            return [
                { tag: "medium", width: 1024, dialog: true },
                { tag: "compact", width: 600, dialog: false },
            ]
        }
        function test_adaptiveSheet(data) {
            setWidth(data.width)
            keep(Surfaces.showAdaptiveSheet(opener, sheetBody, { barrierDismissible: false }, (v) => test.record(v)))
            tryVerify(() => find("sheet-content") !== null)
            compare(find("adaptive-sheet-dialog") !== null, data.dialog)
            compare(find("bottom-sheet") !== null, !data.dialog)
            if (!data.dialog) {
                // No on-screen keyboard here: no padding; one that shows
                // pads the content by its height.
                const sheet = opened[opened.length - 1]
                compare(sheet.bottomPadding, 0)
                const before = sheet.height
                sheet.keyboardInset = 200
                compare(sheet.bottomPadding, 200)
                compare(sheet.height, before + 200)
                sheet.keyboardInset = 0
            }
            // A compact sheet always closes on its scrim; the dialog keeps it.
            mouseClick(root, 5, 5)
            settle()
            if (data.dialog) {
                compare(answers.length, 0)
                verify(find("sheet-content") !== null)
                keyClick(Qt.Key_Escape)
                settle()
                verify(find("sheet-content") !== null, "not dismissible: Escape does nothing")
                Surfaces.closePopover(find("sheet-content"), undefined)
            }
            tryCompare(test, "answers", [undefined])
        }

        Component {
            id: tallBody
            Column {
                objectName: "tall-content"
                Repeater {
                    model: 40
                    KButton { objectName: "tall-button-" + index; kind: "text"; text: "Line " + index }
                }
            }
        }

        // Content taller than the window scrolls inside the dialog (which
        // stays inside the window) unless the caller handles its height.
        function test_adaptiveSheetScrollsTallContent_data() {
            return [
                { tag: "scrollable", options: {}, scrolls: true },
                { tag: "not scrollable", options: { scrollable: false }, scrolls: false },
            ]
        }
        function test_adaptiveSheetScrollsTallContent(data) {
            const dialog = keep(Surfaces.showAdaptiveSheet(opener, tallBody, data.options, (v) => test.record(v)))
            tryVerify(() => find("tall-content") !== null)
            const content = find("tall-content")
            verify(content.implicitHeight > root.height)
            verify(dialog.height <= root.height - 48)
            const scroll = find("adaptive-sheet-dialog-scroll")
            compare(scroll.visible, data.scrolls)
            if (!data.scrolls)
                return
            verify(scroll.interactive)
            compare(scroll.contentHeight, content.implicitHeight)
            // The last line can be reached and pressed.
            const last = find("tall-button-39")
            scroll.contentY = scroll.contentHeight - scroll.height
            const inView = last.mapToItem(dialog.contentItem, 0, 0)
            verify(inView.y >= 0 && inView.y + last.height <= dialog.contentItem.height + 0.5)
        }

        function test_resultArrivesAfterTheClosingAnimation() {
            Theme.reducedMotion = false
            openConfirm({})
            keyClick(Qt.Key_Escape)
            compare(answers.length, 0, "not before the panel has gone")
            tryCompare(test, "answers", [false])
            Theme.reducedMotion = true
        }
    }
}
