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

    // A thread taller than its window, over the one above.
    Component {
        id: longThreadComponent
        ThreadSelectionArea {
            id: tall
            z: 10
            width: 400
            height: 300
            list: longList
            readonly property alias listView: longList
            Component.onCompleted: {
                const keys = []
                const texts = []
                for (let i = 0; i < 30; ++i) {
                    keys.push("k" + i)
                    texts.push("line " + i)
                }
                selection.setRows(keys, texts)
            }
            Rectangle { anchors.fill: parent; color: "white" }
            ListView {
                id: longList
                anchors.fill: parent
                clip: true
                model: 30
                delegate: Item {
                    width: longList.width
                    height: 40
                    MessageSelection {
                        objectName: "long-" + index
                        x: 16
                        y: 10
                        width: 300
                        selectionKey: "k" + index
                        selection: tall.selection
                        text: "line " + index
                    }
                }
            }
        }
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

        // Shift+click extends the selection from where it started (a plain
        // click there, or a drag), nearer or further, and takes the keyboard.
        function test_shiftClickExtendsFromTheAnchor() {
            KeyEvents.copyNothing()
            composerField.forceActiveFocus()
            mouseClick(body(0), body(0).positionToRectangle(6).x + 1, 5)
            verify(!area.selection.active, "a plain click selects nothing")
            mouseClick(body(2), body(2).positionToRectangle(5).x + 1, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(area.selection.text(), "message\nsecond one\nthird")
            verify(!composerField.activeFocus)
            mouseClick(body(1), body(1).positionToRectangle(6).x + 1, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(area.selection.text(), "message\nsecond")
            compare(body(2).selectedText, "")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(KeyEvents.clipboard(), "message\nsecond")

            // A drag, then Shift+click beyond its end.
            dragAcrossThree()
            mouseClick(body(3), body(3).positionToRectangle(3).x + 1, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(area.selection.text(), "message\nsecond one\nthird text\nfou")

            // With nothing started, a Shift+click starts there.
            area.selection.clear()
            mouseClick(body(1), body(1).positionToRectangle(7).x + 1, 5, Qt.LeftButton, Qt.ShiftModifier)
            mouseClick(body(2), body(2).positionToRectangle(5).x + 1, 5, Qt.LeftButton, Qt.ShiftModifier)
            compare(area.selection.text(), "one\nthird")
        }

        // Dragging within 24 px of the thread's bottom or top edge scrolls it,
        // also while the pointer rests there (on the design clock), and the
        // selection follows the rows that come into view; further in,
        // nothing scrolls.
        function test_aDragNearAnEdgeScrollsTheThread() {
            const tall = createTemporaryObject(longThreadComponent, root)
            const list = tall.listView
            const first = findChild(list, "long-1")
            tryVerify(() => first !== null && first.width > 0)
            mousePress(first, first.positionToRectangle(2).x + 1, 5)
            mouseMove(tall, 100, 150, -1, Qt.LeftButton)
            mouseMove(tall, 100, 270, -1, Qt.LeftButton)  // 30 px from the bottom
            TestClock.advance(200)
            compare(list.contentY, 0, "outside the edge band nothing scrolls")

            mouseMove(tall, 100, 290, -1, Qt.LeftButton)  // 10 px from the bottom
            const moved = list.contentY
            verify(moved > 0, "a move into the band scrolls")
            TestClock.advance(200)
            verify(list.contentY > moved, "and so does resting there: " + list.contentY)
            const rested = list.contentY
            mouseMove(tall, 100, 150, -1, Qt.LeftButton)
            TestClock.advance(200)
            compare(list.contentY, rested, "back in the middle it stops")
            mouseMove(tall, 100, 290, -1, Qt.LeftButton)
            TestClock.advance(2000)
            compare(list.contentY, list.contentHeight - list.height, "it stops at the end")
            mouseRelease(tall, 100, 290)
            const text = tall.selection.text()
            verify(text.startsWith("ne 1\nline 2\n"), text)
            verify(text.indexOf("line 28") > 0, "the rows that came into view are selected: " + text)

            // Towards older rows at the top.
            const last = findChild(list, "long-27")
            mousePress(last, 5, 5)
            mouseMove(tall, 100, 150, -1, Qt.LeftButton)
            mouseMove(tall, 100, 5, -1, Qt.LeftButton)
            TestClock.advance(5000)
            compare(list.contentY, 0)
            mouseRelease(tall, 100, 5)
            verify(tall.selection.text().startsWith("line 0\n") || tall.selection.text().startsWith("line 1\n"),
                   tall.selection.text())
            TestClock.advance(200)
            compare(list.contentY, 0, "nothing scrolls once the drag has ended")
        }

        function test_doubleClickSelectsAWord() {
            mouseDoubleClickSequence(body(2), body(2).positionToRectangle(7).x + 1, 5)
            compare(area.selection.text(), "text")
        }
    }
}
