import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// Joining a server: the code upper-cased as typed, the look-up, the
// preview with "Join" and "Not this one", the failure lines, a code given
// at opening, and an existing membership.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    TestCase {
        name: "JoinServer"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ServersTest.reset() }
        function cleanup() {
            Theme.language = "en"
            for (let close = findChild(root.overlay, "form-dialog-close"); close; close = findChild(root.overlay, "form-dialog-close")) {
                mouseClick(close)
                tryVerify(() => findChild(root.overlay, "join-server-dialog") === null)
            }
        }

        function openDialog(code) {
            Servers.showJoinServer(root, code || "")
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "join-server-dialog")) !== null)
            return dialog
        }
        function typeText(text) {
            for (const ch of text) keyClick(ch)
        }

        function test_lowerCaseCodeIsUpperCasedLookedUpAndJoined() {
            const dialog = openDialog()
            const field = findChild(dialog, "join-server-code")
            tryVerify(() => field.activeFocus)
            typeText("ktx-492f")
            compare(field.text, "KTX-492F")
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(dialog, "join-server-preview").visible)
            compare(ServersTest.lookups(), ["KTX-492F"])
            compare(findChild(dialog, "join-server-name").text, "Kavru Lab")
            compare(findChild(dialog, "join-server-members").text, "3 members")
            mouseClick(findChild(dialog, "join-server-join"))
            tryVerify(() => findChild(root.overlay, "join-server-dialog") === null)
            compare(ServersTest.redeemed(), ["KTX-492F"])
            compare(ServersTest.opened(), ["s-lab"])
        }

        function test_notThisOneKeepsTheCodeAndShowsNoFailure() {
            const dialog = openDialog()
            typeText("KTX-492F")
            mouseClick(findChild(dialog, "join-server-look-up"))
            tryVerify(() => findChild(dialog, "join-server-preview").visible)
            mouseClick(findChild(dialog, "join-server-not-this-one"))
            tryVerify(() => findChild(dialog, "join-server-entry").visible)
            compare(findChild(dialog, "join-server-code").text, "KTX-492F")
            compare(findChild(dialog, "join-server-error").visible, false)
        }

        function test_spacesOnlyDoNothing() {
            const dialog = openDialog()
            typeText("   ")
            mouseClick(findChild(dialog, "join-server-look-up"))
            wait(0)
            compare(ServersTest.lookups(), [])
            compare(findChild(dialog, "join-server-error").visible, false)
        }

        function test_failureLines_data() {
            return [
                { tag: "not a code", typed: "hello", code: "", status: 0, line: "That doesn't look like an invite code." },
                { tag: "gone", typed: "KTX-492F", code: "INVITE_NOT_FOUND", status: 404, line: "That invite isn't valid. Ask for a fresh code." },
                { tag: "404 without a code", typed: "KTX-492F", code: "-", status: 404, line: "Kavru isn't answering right now. Try again in a moment." },
                { tag: "offline", typed: "KTX-492F", code: "offline", status: 0, line: "Couldn't reach the server. Check your connection." },
            ]
        }
        function test_failureLines(data) {
            if (data.code.length > 0) ServersTest.failPreview(data.code === "-" ? "" : data.code, data.status)
            const dialog = openDialog()
            typeText(data.typed)
            keyClick(Qt.Key_Return)
            tryCompare(findChild(dialog, "join-server-error"), "text", data.line)
            compare(findChild(dialog, "join-server-code").text, data.typed.toUpperCase())
        }

        function test_aGivenCodeIsCanonicalAndLookedUpAtOnce() {
            const dialog = openDialog("ktx-492f")
            compare(findChild(dialog, "join-server-code").text, "KTX-492F")
            tryVerify(() => findChild(dialog, "join-server-preview").visible)
            compare(ServersTest.lookups(), ["KTX-492F"])
        }

        function test_aMemberOpensTheServerWithoutThePreview() {
            ServersTest.setMember(true)
            openDialog("KTX-492F")
            tryVerify(() => findChild(root.overlay, "join-server-dialog") === null)
            compare(ServersTest.redeemed(), [])
            compare(ServersTest.opened(), ["s-lab"])
        }
    }
}
