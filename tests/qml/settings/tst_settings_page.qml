import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Settings

// The settings page as a person uses it: the list below 720 px of its own
// width and the workspace from 720 on, the bots row with a maker approval,
// the remembered category, an asked category, and signing out.
Item {
    id: root
    width: 1000
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        SettingsPage { anchors.fill: parent }
    }

    SignalSpy { id: feedbackSpy; target: Surfaces; signalName: "feedbackSheetAsked" }

    TestCase {
        name: "SettingsPage"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en"; root.width = 1000 }

        function open(width) {
            root.width = width
            SettingsScreens.signIn("u1", "ali")
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.page() })
            verify(page)
            waitForRendering(page)
            return page
        }

        // Scrolls the list or the categories to their foot.
        function toFoot(page) {
            const scroll = findChild(page, "settings-list") || findChild(page, "settings-categories")
            scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
            waitForRendering(scroll)
        }

        function test_workspaceFrom720AndTheListBelow() {
            const wide = open(720)
            tryVerify(() => findChild(wide, "settings-workspace") !== null)
            tryVerify(() => findChild(wide, "settings-list") === null)
            verify(findChild(wide, "settings-category-profile") !== null)
            wide.destroy()
            const narrow = open(719.9)
            tryVerify(() => findChild(narrow, "settings-list") !== null)
            tryVerify(() => findChild(narrow, "settings-workspace") === null)
            verify(findChild(narrow, "settings-profile-card") !== null)
            // The profile shows only as the card.
            verify(findChild(narrow, "settings-row-profile") === null)
            compare(findChild(narrow, "settings_theme_row").title, "Appearance")
        }

        function test_botsRowAfterChangePasswordOnlyWithAnApproval() {
            const page = open(600)
            tryVerify(() => findChild(page, "settings_password_row") !== null)
            verify(findChild(page, "settings_your_bots_row") === null)
            SettingsScreens.answerMe("u1", 0, true)
            tryVerify(() => findChild(page, "settings_your_bots_row") !== null)
            const password = findChild(page, "settings_password_row")
            const bots = findChild(page, "settings_your_bots_row")
            const theme = findChild(page, "settings_theme_row")
            waitForRendering(bots)
            const yOf = (item) => item.mapToItem(page, 0, 0).y
            verify(yOf(password) < yOf(bots) && yOf(bots) < yOf(theme))
        }

        function test_botsShowBesideTheListInTheWorkspace() {
            SettingsScreens.remember("")
            const page = open(900)
            SettingsScreens.answerMe("u1", 2, false)
            tryVerify(() => findChild(page, "settings_your_bots_row") !== null)
            const before = SettingsScreens.lastLocation
            mouseClick(findChild(page, "settings_your_bots_row"))
            const detail = findChild(page, "settings-detail-bots")
            verify(detail)
            tryVerify(() => findChild(detail, "your-bots-row-helper_bot") !== null)
            compare(findChild(detail, "your-bots-count").text, "1 of 2")
            // The workspace's header names it: no bar of its own, nothing pushed.
            verify(!findChild(detail, "your-bots-bar").visible)
            verify(findChild(page, "settings-categories").visible)
            compare(SettingsScreens.lastLocation, before)
        }

        function test_listRowsPushTheirPagesAndShowTheirValues() {
            const page = open(600)
            tryVerify(() => findChild(page, "settings_language_row") !== null)
            mouseClick(findChild(page, "settings_language_row"))
            compare(SettingsScreens.lastLocation, "/settings/language")
            mouseClick(findChild(page, "settings-profile-card"))
            compare(SettingsScreens.lastLocation, "/settings/profile")
            Theme.language = "tr"
            tryCompare(findChild(page, "settings_language_row"), "title", "Dil")
        }

        function test_workspaceRemembersTheCategoryAcrossPagesAndWidths() {
            const page = open(900)
            tryVerify(() => findChild(page, "settings-workspace") !== null)
            mouseClick(findChild(page, "settings_language_row"))
            compare(SettingsScreens.remembered, "language")
            tryVerify(() => findChild(page, "language-settings-body") !== null)
            root.width = 719
            tryVerify(() => findChild(page, "settings-list") !== null)
            root.width = 900
            tryVerify(() => findChild(page, "settings-workspace") !== null)
            compare(findChild(page, "settings-workspace").selectedId, "language")
            page.destroy()
            const again = open(900)
            tryVerify(() => findChild(again, "settings-workspace") !== null)
            compare(findChild(again, "settings-workspace").selectedId, "language")
        }

        function test_askedCategoryOpensInTheWorkspaceOrIsPushed() {
            SettingsScreens.remember("")
            const page = open(900)
            tryVerify(() => findChild(page, "settings-workspace") !== null)
            SettingsScreens.ask("devices", "/settings/devices", false)
            tryVerify(() => !SettingsScreens.askPending)
            tryCompare(findChild(page, "settings-workspace"), "selectedId", "devices")
            compare(SettingsScreens.remembered, "devices")
            page.destroy()
            const narrow = open(700)
            SettingsScreens.ask("profile", "/settings/profile", false)
            tryVerify(() => !SettingsScreens.askPending)
            compare(SettingsScreens.lastLocation, "/settings/profile")
        }

        function test_manageDevicesSelectsDevicesInTheWorkspace() {
            SettingsScreens.remember("password")
            const page = open(900)
            tryVerify(() => findChild(page, "change-password-manage-devices") !== null)
            mouseClick(findChild(page, "change-password-manage-devices"))
            tryCompare(findChild(page, "settings-workspace"), "selectedId", "devices")
            compare(SettingsScreens.remembered, "devices")
        }

        function test_signOutAsksFirstAndRowsAreDeadWhileSigningOut() {
            for (const width of [600, 900]) {
                const page = open(width)
                tryVerify(() => findChild(page, "settings_sign_out_row") !== null)
                const before = SettingsScreens.signOutRequests
                toFoot(page)
                mouseClick(findChild(page, "settings_sign_out_row"))
                tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null)
                const confirm = findChild(root.overlay, "confirm-dialog-confirm")
                waitForRendering(confirm)
                mouseClick(confirm)
                compare(SettingsScreens.signOutRequests, before + 1)

                SettingsScreens.setSigningOut(true)
                const row = findChild(page, "settings_sign_out_row")
                tryCompare(row, "title", "Signing out…")
                verify(findChild(page, "settings-signing-out-mark") !== null)
                const steps = SettingsScreens.steps.length
                mouseClick(row)
                mouseClick(findChild(page, "settings_delete_account_row"))
                compare(SettingsScreens.steps.length, steps)
                verify(findChild(root.overlay, "confirm-dialog-confirm") === null
                       || !findChild(root.overlay, "confirm-dialog-confirm").visible)
                feedbackSpy.clear()
                mouseClick(findChild(page, "settings_feedback_row"))
                compare(feedbackSpy.count, 1)
                SettingsScreens.setSigningOut(false)
                tryCompare(row, "title", "Sign out")
                page.destroy()
            }
        }
    }
}
