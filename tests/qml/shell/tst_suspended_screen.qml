import QtQuick
import QtTest
import Kavru.Theme
import Kavru.Shell

// The suspended page as a person meets it: the reason, sign-out and its
// busy state, both languages.
Item {
    id: root
    width: 720
    height: 480

    Component {
        id: pageComponent
        SuspendedScreen { anchors.fill: parent }
    }

    TestCase {
        name: "SuspendedScreen"
        when: windowShown

        function open(reason, signingOut) {
            return createTemporaryObject(pageComponent, root, { facade: ShellScreens.suspended(reason, signingOut) })
        }

        function cleanup() { Theme.language = "en" }

        function test_reasonSignOutAndBusyButton() {
            const page = open("Repeated spam reports", false)
            compare(page.objectName, "suspended-screen")
            const reason = findChild(page, "suspended-reason")
            compare(reason.text, "Repeated spam reports")
            verify(reason.visible)
            const button = findChild(page, "suspended-sign-out")
            compare(button.text, "Sign out")

            const before = ShellScreens.signOutRequests
            mouseClick(button)
            compare(ShellScreens.signOutRequests, before + 1)

            ShellScreens.setSigningOut(true)
            tryCompare(button, "text", "Signing out…")
            verify(!button.enabled)
            mouseClick(button)
            compare(ShellScreens.signOutRequests, before + 1)
            ShellScreens.setSigningOut(false)
            tryCompare(button, "enabled", true)
        }

        // The support line invites a mail in the view's language and opens
        // one to the support address when pressed.
        function test_supportLine_data() {
            return [
                { tag: "en", language: "en", lead: "To ask about it, write to ", tail: "." },
                { tag: "tr", language: "tr", lead: "Sormak için ", tail: " adresine yaz." }
            ]
        }
        function test_supportLine(data) {
            Theme.language = data.language
            const page = open("Spam", false)
            const line = findChild(page, "support-email")
            verify(line !== null)
            verify(line.visible)
            verify(line.text.startsWith(data.lead), line.text)
            verify(line.text.endsWith(data.tail), line.text)
            const address = line.text.slice(data.lead.length, line.text.length - data.tail.length)
            verify(/^[^@\s]+@[^@\s]+$/.test(address), address)
            // Between the reason and sign-out, centred in the column.
            const signOut = findChild(page, "suspended-sign-out")
            verify(line.mapToItem(page, 0, 0).y < signOut.mapToItem(page, 0, 0).y)
            compare(Math.round(line.x + line.width / 2), Math.round(line.parent.width / 2))

            ShellScreens.clearOpened()
            const signOuts = ShellScreens.signOutRequests
            mouseClick(line)
            compare(ShellScreens.opened, ["mailto:" + address])
            // The mail program could not be started: the page stays as it was.
            verify(page.visible)
            verify(line.enabled)
            compare(ShellScreens.signOutRequests, signOuts)
        }

        function test_noReasonBoxWithoutAReason() {
            const page = open("   ", false)
            verify(!findChild(page, "suspended-reason").parent.parent.visible)
        }

        function test_turkishTexts() {
            Theme.language = "tr"
            const page = open("Spam", false)
            compare(findChild(page, "suspended-sign-out").text, "Çıkış yap")
            Theme.language = "en"
            compare(findChild(page, "suspended-sign-out").text, "Sign out")
        }
    }
}
