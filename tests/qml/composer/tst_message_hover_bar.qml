import QtQuick
import QtTest
import Kavru.Design
import Kavru.Composer

// The hover bar of a message: a mouse shows the strip, a finger never does;
// the strip stays while a popover from it is open; a message offering
// nothing lights the ground without a strip.
Item {
    id: root
    width: 640
    height: 300

    // Counted without notifying: the bar's binding reads the actions.
    property var asked: ({ count: 0 })
    property int mores: 0

    function verbs(offered) {
        return function() {
            root.asked.count += 1
            if (!offered)
                return { glyphs: [], menu: [] }
            return {
                glyphs: [
                    { icon: "add_reaction", label: "React", key: "message-menu-react", destructive: false, action: function() {} },
                    { icon: "reply", label: "Reply", key: "message-menu-reply", destructive: false, action: function() {} }
                ],
                menu: ["reply"]
            }
        }
    }

    Component {
        id: barComponent
        MessageHoverBar {
            width: root.width
            onMore: root.mores += 1
            Rectangle { width: root.width; height: 60; color: "transparent" }
        }
    }

    Component {
        id: timeComponent
        MessageTime {}
    }

    TestCase {
        name: "MessageTime"
        when: windowShown

        function test_clockAndMark() {
            const t = createTemporaryObject(timeComponent, root, { mark: "edited" })
            compare(t.text, "edited", "no time: the mark alone")
            t.mark = ""
            compare(t.text, "")
            Theme.use24HourClock = true
            t.time = new Date(2026, 2, 1, 14, 5)
            compare(t.text, "14:05")
            t.mark = "edited"
            compare(t.text, "14:05 edited")
            verify(t.implicitWidth > 0)
            Theme.use24HourClock = false
        }
    }

    TestCase {
        name: "MessageHoverBar"
        when: windowShown

        function open(offered) {
            mouseMove(root, root.width - 1, root.height - 1)
            root.asked.count = 0
            root.mores = 0
            return createTemporaryObject(barComponent, root, { actions: root.verbs(offered) })
        }

        function test_aMouseShowsTheStripAFingerNever() {
            const bar = open(true)
            compare(root.asked.count, 0, "actions are asked for only while shown")
            const touch = touchEvent(bar)
            touch.press(0, bar, 40, 30).commit()
            touch.release(0, bar, 40, 30).commit()
            wait(0)
            verify(!bar.shown)
            verify(findChild(bar, "row-hover-actions") === null)

            mouseMove(bar, 40, 30)
            tryVerify(() => bar.shown)
            const strip = findChild(bar, "row-hover-actions")
            verify(strip !== null)
            compare(strip.mapToItem(bar, 0, 0).x + strip.width, bar.width - 24)
            verify(findChild(strip, "message-menu-react") !== null)
            verify(findChild(strip, "message-menu-reply") !== null)
            tryCompare(findChild(bar, "message-hover-ground"), "opacity", 1)
            mouseClick(findChild(strip, "row-hover-overflow"))
            compare(root.mores, 1)
        }

        function test_theStripStaysWhileHeld() {
            const bar = open(true)
            mouseMove(bar, 40, 30)
            tryVerify(() => bar.shown)
            bar.held = true
            mouseMove(root, root.width - 1, root.height - 1)
            tryVerify(() => !bar.hovered)
            verify(bar.shown)
            bar.held = false
            verify(!bar.shown)
        }

        function test_nothingOfferedLightsTheGroundOnly() {
            const bar = open(false)
            mouseMove(bar, 40, 30)
            tryVerify(() => bar.shown)
            verify(findChild(bar, "row-hover-actions") === null)
            tryCompare(findChild(bar, "message-hover-ground"), "opacity", 1)
        }
    }
}
