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
