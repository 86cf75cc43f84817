import QtQuick
import QtTest
import Kavru.Composer

// Keyboard dismissal around a thread: a finger tap or a finger drag past
// 18 px takes the focus from the composer's field; a mouse click never does,
// nor does a finger held for 500 ms on the design clock.
Item {
    id: root
    width: 400
    height: 400

    TextInput {
        id: field
        width: 200
        height: 30
        y: 360
    }

    ThreadKeyboardDismissal {
        id: dismissal
        width: 400
        height: 300
        Rectangle { anchors.fill: parent; color: "transparent" }
    }

    TestCase {
        name: "ThreadKeyboardDismissal"
        when: windowShown

        function test_aFingerTapDismissesAMouseClickDoesNot() {
            field.forceActiveFocus()
            mouseClick(dismissal, 100, 100)
            verify(field.activeFocus, "a mouse click keeps the field's focus")
            const touch = touchEvent(dismissal)
            touch.press(0, dismissal, 100, 100).commit()
            touch.release(0, dismissal, 100, 100).commit()
            tryVerify(() => !field.activeFocus)
        }

        // A press held on the manual clock, then released where it went down.
        function test_aLongPressKeepsTheFocus_data() {
            return [
                { tag: "a tap of 499 ms", heldMs: 499, dismissed: true },
                { tag: "a long press of 500 ms", heldMs: 500, dismissed: false },
                { tag: "a long press of 2 s", heldMs: 2000, dismissed: false },
            ]
        }
        function test_aLongPressKeepsTheFocus(data) {
            field.forceActiveFocus()
            const touch = touchEvent(dismissal)
            touch.press(0, dismissal, 100, 100).commit()
            TestClock.advance(data.heldMs)
            touch.release(0, dismissal, 100, 100).commit()
            wait(0)
            compare(field.activeFocus, !data.dismissed)
        }

        function test_aLongPressThatThenDragsKeepsTheFocus() {
            field.forceActiveFocus()
            const touch = touchEvent(dismissal)
            touch.press(0, dismissal, 100, 100).commit()
            TestClock.advance(500)
            touch.move(0, dismissal, 100, 160).commit()
            touch.release(0, dismissal, 100, 160).commit()
            wait(0)
            verify(field.activeFocus)
        }

        function test_aFingerDragPastEighteenPixels() {
            field.forceActiveFocus()
            const touch = touchEvent(dismissal)
            touch.press(0, dismissal, 100, 100).commit()
            touch.move(0, dismissal, 100, 110).commit()
            verify(field.activeFocus, "10 px is not yet a drag")
            touch.move(0, dismissal, 100, 125).commit()
            tryVerify(() => !field.activeFocus)
            touch.release(0, dismissal, 100, 125).commit()
        }
    }
}
