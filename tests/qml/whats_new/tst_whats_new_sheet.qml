import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.WhatsNew

// After an update from 1.0.8 the notes wait for the call to end, open in
// the sheet with the single version's heading and its six notes, and
// "Got it" (focused) closes the sheet and stores "1.0.9"; the About page
// opens the newest notes again.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: afterComponent; WhatsNewAfterShell { anchors.fill: parent; holder: WhatsNewTest.page() } }

    TestCase {
        name: "WhatsNewSheet"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }

        function test_notesWaitForTheCallThenGotItStoresTheVersion() {
            WhatsNewTest.launch("1.0.8")
            WhatsNewTest.setInCall(true)
            const after = createTemporaryObject(afterComponent, root)
            verify(after)
            wait(50)
            compare(findChild(root.overlay, "whats-new-sheet"), null, "no sheet during a call")

            WhatsNewTest.setInCall(false)
            tryVerify(() => findChild(root.overlay, "whats-new-sheet") !== null)
            const sheet = findChild(root.overlay, "whats-new-sheet")
            compare(findChild(sheet, "whats-new-heading").text, "What's new in 1.0.9")
            const gotIt = findChild(sheet, "whats-new-got-it")
            compare(gotIt.text, "Got it")
            tryVerify(() => gotIt.activeFocus)
            compare(WhatsNewTest.storedMarker(), "1.0.8")

            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(root.overlay, "whats-new-sheet") === null)
            tryVerify(() => WhatsNewTest.storedMarker() === "1.0.9")
        }

        // After the launch's notes were seen: the About page asks for the
        // newest ones again, and they open in the same sheet.
        function test_theAboutPageOpensTheNewestNotesAgain() {
            const after = createTemporaryObject(afterComponent, root)
            verify(after)
            wait(50)
            compare(findChild(root.overlay, "whats-new-sheet"), null, "nothing is due any more")
            WhatsNewTest.askLatest()
            tryVerify(() => findChild(root.overlay, "whats-new-sheet") !== null)
            const sheet = findChild(root.overlay, "whats-new-sheet")
            compare(findChild(sheet, "whats-new-heading").text, "What's new in 1.0.9")
            mouseClick(findChild(sheet, "whats-new-got-it"))
            tryVerify(() => findChild(root.overlay, "whats-new-sheet") === null)
            compare(WhatsNewTest.storedMarker(), "1.0.9")
        }
    }
}
