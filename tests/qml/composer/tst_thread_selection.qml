import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Composer

// Text selection across a thread: a drag over three messages, copied from
// the menu of each; a message outside it offers no "Copy"; a plain click
// clears; a compact window selects nothing; Ctrl+C copies the selection only
// while the thread has the keyboard, the composer's field keeps its own.
Item {
    id: root
    width: 800
    height: 600
    readonly property Item overlay: T.Overlay.overlay
    readonly property var texts: ["first message", "second one", "third text", "fourth"]

    ThreadSelectionArea {
        id: area
        width: parent.width
        height: 520
        list: list
        Component.onCompleted: selection.setRows(["m0", "m1", "m2", "m3"], root.texts)

        ListView {
            id: list
            anchors.fill: parent
            model: root.texts
            delegate: Item {
                id: row
                objectName: "row-" + index
                width: list.width
                height: 48
                MessageSelection {
                    objectName: "body-" + index
                    x: 16
                    y: 12
                    width: 400
                    selectionKey: "m" + index
                    selection: area.selection
                    text: modelData
                }
            }
        }
    }

    // The composer's field under the thread.
    TextInput {
        id: composerField
        objectName: "composer-field"
        y: 540
        width: 400
        height: 30
        text: "draft words"
    }

    TestCase {
        name: "ThreadSelection"
        when: windowShown

        function find(name) { return findChild(root.overlay, name) }
        function body(i) { return findChild(list, "body-" + i) }
        function rowAt(i) { return findChild(list, "row-" + i) }
        function closeMenus() {
            keyClick(Qt.Key_Escape)
            tryVerify(() => find("message-menu-reply") === null)
        }
        function initTestCase() { Theme.reducedMotion = true }
        function init() { area.selection.clear(); area.selecting = true }

        function dragAcrossThree() {
            mousePress(body(0), body(0).positionToRectangle(6).x + 1, 5)
            mouseMove(body(1), 10, 5, -1, Qt.LeftButton)
            mouseMove(body(2), body(2).positionToRectangle(5).x + 1, 5, -1, Qt.LeftButton)
            mouseRelease(body(2), body(2).positionToRectangle(5).x + 1, 5)
        }

        function test_aThreeMessageSelectionCopiedFromEachMenu() {
            dragAcrossThree()
            compare(area.selection.text(), "message\nsecond one\nthird")
            compare(body(1).selectedText, "second one")
            for (let i = 0; i < 3; ++i) {
                const actions = MessageMenus.of(rowAt(i), { key: "m" + i, copyText: root.texts[i], reply: function() {} })
                MessageMenus.showMessageActions(rowAt(i), actions, null)
                tryVerify(() => find("message-menu-copy-selection") !== null)
                verify(find("message-menu-copy") !== null)
                mouseClick(find("message-menu-copy-selection"))
                tryVerify(() => KeyEvents.clipboard() === "message\nsecond one\nthird")
                tryVerify(() => find("message-menu-copy-selection") === null)
                KeyEvents.copyNothing()
            }
            const outside = MessageMenus.of(rowAt(3), { key: "m3", copyText: root.texts[3], reply: function() {} })
            MessageMenus.showMessageActions(rowAt(3), outside, null)
            tryVerify(() => find("message-menu-reply") !== null)
            verify(find("message-menu-copy-selection") === null)
            mouseClick(find("message-menu-copy"))
            tryVerify(() => KeyEvents.clipboard() === "fourth")
        }

        function test_aPlainClickClearsAndCompactSelectsNothing() {
            dragAcrossThree()
            verify(area.selection.active)
            mouseClick(body(3), 5, 5)
            verify(!area.selection.active)
            area.selecting = false
            dragAcrossThree()
            verify(!area.selection.active)
        }

        function test_ctrlCCopiesTheSelectionOnlyWhileTheThreadHasTheKeys() {
            KeyEvents.copyNothing()
            composerField.forceActiveFocus()
            dragAcrossThree()
            verify(!composerField.activeFocus, "a drag selection takes the keyboard")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(KeyEvents.clipboard(), "message\nsecond one\nthird")

            // Back in the composer: its Ctrl+C is the field's, and a plain
            // click in the thread leaves the focus there.
            KeyEvents.copyNothing()
            mouseClick(composerField, 5, 5)
            verify(composerField.activeFocus)
            verify(area.selection.active)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(KeyEvents.clipboard(), "draft words")
            KeyEvents.copyNothing()
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(KeyEvents.clipboard(), "", "nothing selected in the field copies nothing of the thread")
            mouseClick(body(3), 5, 5)
            verify(composerField.activeFocus)

            // A word selected by a double-click takes the keyboard too.
            mouseDoubleClickSequence(body(2), body(2).positionToRectangle(7).x + 1, 5)
            verify(!composerField.activeFocus)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(KeyEvents.clipboard(), "text")
        }

        function test_doubleClickSelectsAWord() {
            mouseDoubleClickSequence(body(2), body(2).positionToRectangle(7).x + 1, 5)
            compare(area.selection.text(), "text")
        }
    }
}
