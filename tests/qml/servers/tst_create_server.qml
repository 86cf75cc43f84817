import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// Creating a server: the name is trimmed and required, a refusal shows
// above the field until the next edit, and after success the form stays
// busy while the new server opens.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        CreateServerPage { anchors.fill: parent; facade: ServersScreens.createServerForm() }
    }

    TestCase {
        name: "CreateServer"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ServersTest.reset() }
        function cleanup() {
            for (let close = findChild(root.overlay, "form-dialog-close"); close; close = findChild(root.overlay, "form-dialog-close")) {
                mouseClick(close)
                tryVerify(() => findChild(root.overlay, "create-server-dialog") === null)
            }
        }

        function openDialog() {
            Servers.showCreateServer(root)
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "create-server-dialog")) !== null)
            tryVerify(() => findChild(dialog, "create-server-name").activeFocus)
            return dialog
        }
        function typeText(text) {
            for (const ch of text) keyClick(ch)
        }

        function test_spacesOnlyAskForANameAndTypingClearsIt() {
            const dialog = openDialog()
            typeText("   ")
            keyClick(Qt.Key_Return)
            const error = findChild(dialog, "create-server-name-error")
            tryCompare(error, "text", "Give the server a name.")
            compare(ServersTest.creations(), [])
            typeText("a")
            tryCompare(error, "text", "")
        }

        function test_refusalShowsAboveTheFieldThenTheTrimmedNameCreatesAndOpens() {
            const dialog = openDialog()
            ServersTest.failCreate("", 503)
            typeText("  Kavru Lab  ")
            keyClick(Qt.Key_Return)
            const failure = findChild(dialog, "create-server-failure")
            tryCompare(failure, "text", "Kavru isn't answering right now. Try again in a moment.")
            verify(findChild(dialog, "create-server-submit").enabled)
            typeText(" ")
            tryCompare(failure, "text", "")
            ServersTest.failCreate("", 0)
            mouseClick(findChild(dialog, "create-server-submit"))
            tryVerify(() => findChild(root.overlay, "create-server-dialog") === null)
            compare(ServersTest.creations(), ["Kavru Lab", "Kavru Lab"])
            compare(ServersTest.opened(), ["s-lab"])
        }

        function test_pageStaysBusyAfterSuccessSoEnterSendsOnce() {
            const page = createTemporaryObject(pageComponent, root)
            const field = findChild(page, "create-server-name")
            mouseClick(field)
            typeText("Lab")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Return)
            tryVerify(() => ServersTest.opened().length === 1)
            compare(ServersTest.creations(), ["Lab"])
            verify(!findChild(page, "create-server-submit").enabled)
        }
    }
}
