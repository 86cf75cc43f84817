import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import KavruTest

// Anchored popovers: placement, the reopen guard, Escape returning focus,
// closing on a press outside and on a resize, closePopover's value, and
// the sheet on a compact window.
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay

    property var popover: null
    property var answers: []

    function toggle(anchor) {
        root.popover = Surfaces.showAnchoredPopover(anchor, choices, "Notifications", 240, {},
                                                    (v) => { root.answers = root.answers.concat([v]) })
    }

    KButton { id: other; objectName: "other"; text: "Other"; x: 400; y: 20 }
    KButton { id: trigger; objectName: "trigger"; text: "Level"; x: 20; y: 20; onClicked: root.toggle(trigger) }
    KButton { id: low; text: "Low"; x: 20; y: 500; onClicked: root.toggle(low) }

    Component {
        id: choices
        PopoverPadding {
            PopoverHeading { text: "Notify me" }
            PopoverRow { id: rowAll; objectName: "row-all"; label: "All messages"
                         action: () => Surfaces.closePopover(rowAll, "all") }
            PopoverRow { id: rowMentions; objectName: "row-mentions"; label: "Only mentions"; selected: true
                         autofocus: true; action: () => Surfaces.closePopover(rowMentions, "mentions") }
        }
    }

    TestCase {
        id: test
        name: "Popovers"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        function find(name) { return findChild(root.overlay, name) }
        function setWidth(width) {
            root.width = width
            tryCompare(Surfaces.rootOf(trigger), "width", width)
        }
        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            root.answers = []
            setWidth(1024)
            TestClock.advance(1000)
        }
        function cleanup() {
            if (root.popover && root.popover.visible)
                root.popover.close()
            settle()
        }

        function test_choosingAnswersAndReturnsFocus() {
            mouseClick(trigger)
            tryVerify(() => find("anchored-popover-panel") !== null)
            const row = find("row-mentions")
            tryVerify(() => row.activeFocus, 1000, "the autofocus row takes the focus")
            mouseClick(find("row-all"))
            tryCompare(root, "answers", ["all"])
            verify(trigger.activeFocus)
        }

        function test_escapeReturnsFocusToTheTrigger() {
            trigger.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => find("row-mentions") !== null && find("row-mentions").activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(root, "answers", [undefined])
            verify(trigger.activeFocus)
        }

        function test_secondClickClosesWithoutReopening() {
            mouseClick(trigger)
            tryVerify(() => root.popover && root.popover.opened)
            mouseClick(trigger) // closes, and does not reopen
            tryCompare(root, "answers", [undefined])
            settle()
            verify(!root.popover || !root.popover.visible)
            mouseClick(trigger) // the third opens again
            tryVerify(() => root.popover && root.popover.opened)
        }

        function test_clickAfterTheGuardOpens() {
            mouseClick(trigger)
            tryVerify(() => root.popover && root.popover.opened)
            mousePress(trigger)
            tryCompare(root, "answers", [undefined])
            TestClock.advance(500)
            mouseRelease(trigger)
            tryVerify(() => root.popover && root.popover.opened)
        }

        function test_pressOutsideClosesAndGoesThrough() {
            let otherClicks = 0
            const counter = () => ++otherClicks
            other.clicked.connect(counter)
            mouseClick(trigger)
            tryVerify(() => root.popover && root.popover.opened)
            mouseClick(other)
            tryCompare(root, "answers", [undefined])
            compare(otherClicks, 1, "the press reached the control under it")
            verify(!trigger.activeFocus || other.activeFocus)
            other.clicked.disconnect(counter)
        }

        function test_focusLeavingClosesWithoutReturningIt() {
            trigger.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => find("row-mentions") !== null && find("row-mentions").activeFocus)
            other.forceActiveFocus()
            tryCompare(root, "answers", [undefined])
            verify(other.activeFocus, "the focus stays where it went")
        }

        function test_placement_data() {
            return [
                { tag: "room below", anchor: "trigger", below: true },
                { tag: "near the bottom", anchor: "low", below: false },
            ]
        }
        function test_placement(data) {
            const anchor = data.anchor === "trigger" ? trigger : low
            root.height = 700
            tryCompare(Surfaces.rootOf(trigger), "height", 700)
            mouseClick(anchor)
            tryVerify(() => root.popover && root.popover.opened)
            const panel = find("anchored-popover-panel")
            const p = panel.mapToItem(null, 0, 0)
            const a = anchor.mapToItem(null, 0, 0)
            if (data.below)
                fuzzyCompare(p.y, a.y + anchor.height + 4, 1)
            else
                fuzzyCompare(p.y + panel.height, a.y - 4, 1)
            compare(panel.width, 240)
            root.height = 768
        }

        function test_resizeCloses() {
            mouseClick(trigger)
            tryVerify(() => root.popover && root.popover.opened)
            root.width = 900
            tryCompare(root, "answers", [undefined])
        }

        function test_coveredOrLeftRouteCloses_data() {
            return [{ tag: "a dialog covers the page", how: "dialog" }, { tag: "the route changes", how: "route" }]
        }
        function test_coveredOrLeftRouteCloses(data) {
            trigger.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => root.popover && root.popover.opened)
            let dialog = null
            if (data.how === "dialog")
                dialog = Surfaces.showConfirm(trigger, "Sure?", "", "Yes", {})
            else
                Surfaces.routeChanged()
            tryCompare(root, "answers", [undefined])
            if (dialog)
                dialog.close()
            else
                verify(trigger.activeFocus, "focus back to the trigger")
        }

        function test_compactOpensASheet() {
            setWidth(600)
            mouseClick(trigger)
            tryVerify(() => find("bottom-sheet") !== null)
            verify(find("anchored-popover-panel") === null)
            mouseClick(find("row-all"))
            tryCompare(root, "answers", ["all"])
        }
    }
}
