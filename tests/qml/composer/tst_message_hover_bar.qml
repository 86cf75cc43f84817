import QtQuick
import QtTest
import Kavru.Design
import Kavru.Composer

// The hover bar of a message: a mouse shows the strip, a finger never does;
// the strip stays while a popover from it is open; a message offering
// nothing lights the ground without a strip; the strip's place, shadow and
// motion.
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

        function showStrip(bar) {
            mouseMove(bar, 40, 30)
            let strip = null
            tryVerify(() => (strip = findChild(bar, "row-hover-actions")) !== null)
            return strip
        }

        // The strip stands 24 px in from the row's end, or from its start
        // with barAtStart.
        function test_theStripSitsAtTheEndOrTheStart() {
            const bar = open(true)
            const atEnd = showStrip(bar)
            compare(atEnd.mapToItem(bar, 0, 0).x + atEnd.width, bar.width - 24)
            compare(atEnd.mapToItem(bar, 0, 0).y, 0, "on the row's top edge")
            bar.barAtStart = true
            const atStart = findChild(bar, "row-hover-actions")
            compare(atStart.mapToItem(bar, 0, 0).x, 24)
            compare(atStart.mapToItem(bar, 0, 0).y, 0)
        }

        // The strip floats on the low shadow: a soft drop in the light
        // palette, a one-pixel outline ring in the dark one.
        function test_theStripCastsTheLowShadow() {
            const bar = open(true)
            for (const mode of [1, 2]) {
                Theme.mode = mode
                Theme.finishBlend()
                const strip = showStrip(bar)
                const shadow = findChild(strip, "row-hover-shadow")
                verify(shadow !== null, "mode " + mode)
                const low = Theme.colors.shadowLow[0]
                compare(shadow.color, low.color)
                const grow = low.spread + low.blur / 2
                compare(shadow.x, low.dx - grow)
                compare(shadow.y, low.dy - grow)
                compare(shadow.width, strip.width + 2 * grow)
                compare(shadow.height, strip.height + 2 * grow)
                verify(shadow.z < 0, "below the strip")
            }
            compare(Theme.colors.shadowLow[0].color, Qt.rgba(0x48 / 255, 0x50 / 255, 0x5f / 255, 1),
                    "the dark ring")
            Theme.mode = 1
            Theme.finishBlend()
        }

        // With reduced motion the ground and the strip show and hide at
        // once; otherwise both fade in over 80 ms and the ground fades out,
        // while the strip goes at once.
        function test_reducedMotionShowsAndHidesAtOnce_data() {
            return [{ tag: "reduced", reduced: true }, { tag: "animated", reduced: false }]
        }
        function test_reducedMotionShowsAndHidesAtOnce(data) {
            Theme.reducedMotion = data.reduced
            const bar = open(true)
            const ground = findChild(bar, "message-hover-ground")
            compare(ground.opacity, 0)
            mouseMove(bar, 40, 30)
            verify(bar.shown)
            const strip = findChild(bar, "row-hover-actions")
            verify(strip !== null, "the strip is there at once")
            if (data.reduced) {
                compare(ground.opacity, 1)
                compare(strip.opacity, 1)
            } else {
                verify(ground.opacity < 1)
                verify(strip.opacity < 1)
                tryCompare(ground, "opacity", 1)
                tryCompare(strip, "opacity", 1)
            }
            mouseMove(root, root.width - 1, root.height - 1)
            verify(!bar.shown)
            verify(strip.parent === null || !strip.visible, "the strip goes at once")
            if (data.reduced) {
                compare(ground.opacity, 0)
            } else {
                verify(ground.opacity > 0, "the ground fades")
                tryCompare(ground, "opacity", 0)
            }
            Theme.reducedMotion = false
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
