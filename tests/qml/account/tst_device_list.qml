import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Account

// The device list as a person uses it: the count, the rows in order, the
// confirmations, a failed load, and the busy state while signing out.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        DeviceListScreen { anchors.fill: parent }
    }

    TestCase {
        name: "DeviceList"
        when: windowShown

        function open() {
            return createTemporaryObject(pageComponent, root, { facade: AccountScreens.deviceList() })
        }
        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en" }

        function test_countRowsAndRevokeOther() {
            const page = open()
            verify(findChild(page, "device-list-loading").visible)
            AccountScreens.answerDevices(3, 5)
            tryCompare(findChild(page, "device-list-count"), "text", "3 of 5 devices signed in.")
            const current = findChild(page, "device-row-2")
            verify(current)
            verify(findChild(current, "device-this-device").visible)
            // The current device is listed first (once the column is laid out).
            tryVerify(() => current.y < findChild(page, "device-row-1").y)

            mouseClick(findChild(page, "device-row-3"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-confirm"))
            tryCompare(AccountScreens, "revokes", 1)
            AccountScreens.answerRevoke(true)
            tryVerify(() => findChild(page, "device-list-loading").visible)
            AccountScreens.answerDevices(2, 5)
            tryCompare(findChild(page, "device-list-count"), "text", "2 of 5 devices signed in.")
        }

        function test_failedLoadAndTurkish() {
            Theme.language = "tr"
            const page = open()
            AccountScreens.failDevices()
            tryVerify(() => findChild(page, "device-list-error").visible)
            mouseClick(findChild(page, "device-list-retry"))
            AccountScreens.answerDevices(1, 3)
            tryCompare(findChild(page, "device-list-count"), "text", "1 / 3 cihazda oturum açık.")
        }

        // Pulls the list down by `distance` with the mouse, step by step.
        function pull(item, distance) {
            const x = item.width / 2
            let y = 40
            mousePress(item, x, y)
            for (let moved = 0; moved < distance; moved += 10) {
                y += 10
                mouseMove(item, x, y, 16)
            }
            mouseRelease(item, x, y)
        }

        // A short pull does nothing; one past 64 px reloads the list, the
        // ring standing in its place until the answer.
        function test_pullingTheListDownReloadsIt() {
            const page = open()
            AccountScreens.answerDevices(3, 5)
            tryCompare(findChild(page, "device-list-count"), "text", "3 of 5 devices signed in.")
            const scroll = findChild(page, "device-list-scroll")
            pull(scroll, 40)
            tryCompare(scroll, "contentY", 0)
            verify(!findChild(page, "device-list-loading").visible)
            pull(scroll, 200)
            tryVerify(() => findChild(page, "device-list-loading").visible)
            verify(!scroll.visible)
            AccountScreens.answerDevices(2, 5)
            tryCompare(findChild(page, "device-list-count"), "text", "2 of 5 devices signed in.")
            verify(scroll.visible)
        }

        function test_busyWhileSigningOut() {
            const page = open()
            AccountScreens.answerDevices(2, 5)
            tryVerify(() => findChild(page, "device-row-2") !== null)
            AccountScreens.setSigningOut(true)
            tryVerify(() => findChild(page, "device-list-busy").visible)
            mouseClick(findChild(page, "device-row-2"))
            wait(0)
            compare(findChild(root.overlay, "confirm-dialog-confirm"), null)
            AccountScreens.setSigningOut(false)
        }
    }
}
