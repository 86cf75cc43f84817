import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Account

// The sign-in screen and the device-limit picker as a person uses them.
Item {
    id: root
    width: 1100
    height: 800
    readonly property Item overlay: T.Overlay.overlay

    // Holds a picker's holder while it lives (the reference clears when it goes).
    QtObject {
        id: held
        property QtObject picker: null
    }

    Component {
        id: pageComponent
        SignInScreen { anchors.fill: parent }
    }
    Component {
        id: createComponent
        CreateAccountScreen { anchors.fill: parent }
    }

    TestCase {
        name: "SignIn"
        when: windowShown

        function open(reason, prefill) {
            return createTemporaryObject(pageComponent, root, { facade: AccountScreens.signIn(reason, prefill) })
        }
        function field(page, name) { return findChild(findChild(page, name), name) || findChild(page, name) }
        function initTestCase() { Theme.reducedMotion = true }
        // Types `text` key by key.
        function type(text) {
            for (let i = 0; i < text.length; ++i) {
                if (text[i] === " ") keyClick(Qt.Key_Space)
                else keyClick(text[i])
            }
        }
        function cleanup() {
            Theme.language = "en"
            Theme.mode = 0
            AccountScreens.setStackDepth(1)
        }
        // The top bar of the panel in its `form` ("wide" or "compact").
        function chrome(page, form) { return findChild(findChild(page, "auth-panel-" + form), "auth-chrome") }
        function backButton(page, form) { return findChild(chrome(page, form), "auth-back") }

        // At start nothing is under the sign-in screen: no back button, and
        // the bar starts 24 from the edge in both forms of the panel.
        function test_noBackButtonWithNothingToGoBackTo() {
            AccountScreens.setStackDepth(1)
            const page = open("", "")
            for (const form of ["wide", "compact"]) {
                verify(!backButton(page, form).visible, form)
                compare(chrome(page, form).x, 24, form)
            }
        }

        // The back button follows the navigator: create account over the
        // sign-in screen has one, and so has the sign-in screen its "Sign in"
        // link puts over it; pressing it goes back.
        function test_backButtonFollowsTheNavigator() {
            AccountScreens.setStackDepth(1)
            const start = open("", "")
            verify(!backButton(start, "wide").visible)
            mouseClick(findChild(start, "sign-in-create-account"))
            compare(AccountScreens.lastLocation, "/auth/register")
            start.destroy()

            const create = createTemporaryObject(createComponent, root,
                                                 { facade: AccountScreens.refusedSignUp("EMAIL_REGISTERED", "{}") })
            verify(backButton(create, "wide").visible)
            tryCompare(findChild(create, "create-account-sign-in"), "visible", true)
            mouseClick(findChild(create, "create-account-sign-in"))
            compare(AccountScreens.lastLocation, "/auth")
            create.visible = false

            const signIn = open("", "ali@kavru.test")
            const back = backButton(signIn, "wide")
            verify(back.visible)
            compare(chrome(signIn, "wide").x, 12)
            const pops = AccountScreens.pops
            mouseClick(back)
            compare(AccountScreens.pops, pops + 1)
            // The button follows later changes of the stack too.
            AccountScreens.setStackDepth(1)
            verify(!backButton(signIn, "wide").visible)
            compare(chrome(signIn, "wide").x, 24)
        }

        // The toggle turns the theme dark, then light, at once, and stores
        // each choice; its icon and tooltip name the other theme.
        function test_themeToggleSwitchesAndStoresTheMode() {
            Theme.mode = 1
            const page = open("", "")
            const toggle = findChild(chrome(page, "wide"), "auth-theme-toggle")
            compare(toggle.iconName, "dark_mode")
            compare(toggle.hoverLabel, "Switch to dark")
            mouseClick(toggle)
            verify(Theme.dark)
            compare(Theme.mode, 2)
            tryVerify(() => StoredItems.item("theme_mode") === "dark")
            compare(toggle.iconName, "light_mode")
            compare(toggle.hoverLabel, "Switch to light")
            mouseClick(toggle)
            verify(!Theme.dark)
            compare(Theme.mode, 1)
            tryVerify(() => StoredItems.item("theme_mode") === "light")
            compare(toggle.iconName, "dark_mode")
        }

        function test_arrivalNotes_data() {
            return [
                { tag: "expired", reason: "SESSION_EXPIRED", note: true, warning: false, email: "owner@kavru.test" },
                { tag: "revoked", reason: "DEVICE_REVOKED", note: true, warning: true, email: "" },
                { tag: "plain", reason: "", note: false, warning: false, email: "" },
            ]
        }
        function test_arrivalNotes(data) {
            const page = open(data.reason, "")
            compare(findChild(page, "sign-in-arrival").visible, data.note)
            if (data.note) compare(findChild(page, "sign-in-arrival").warning, data.warning)
            compare(findChild(page, "sign-in-email").text, data.email)
        }

        function test_typeSubmitAndRefusalsInPlace() {
            const page = open("", "")
            const email = findChild(page, "sign-in-email")
            const password = findChild(page, "sign-in-password")
            mouseClick(email)
            type("ali@kavru.test")
            mouseClick(password)
            type("secret12")
            const before = AccountScreens.logins
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "logins", before + 1)
            verify(!email.enabled)
            verify(findChild(page, "sign-in-submit-ring").visible)
            AccountScreens.refuseAdmission(401, "INVALID_PASSWORD", "{}")
            tryCompare(findChild(page, "sign-in-password-error"), "text", "The password you entered is incorrect.")
            verify(email.enabled)
            compare(email.text, "ali@kavru.test")

            mouseClick(findChild(page, "sign-in-submit"))
            tryCompare(AccountScreens, "logins", before + 2)
            AccountScreens.refuseAdmission(429, "RATE_LIMITED", '{"retry_after_seconds": 90}')
            const wait = findChild(page, "sign-in-wait")
            tryCompare(wait, "visible", true)
            compare(wait.text, "Too many sign-in attempts from this network. Please try again in 1:30.")
            verify(!findChild(page, "sign-in-submit").visible)
            AccountScreens.advance(90000)
            tryCompare(findChild(page, "sign-in-submit"), "visible", true)

            mouseClick(findChild(page, "sign-in-submit"))
            AccountScreens.refuseAdmission(403, "ACCOUNT_SUSPENDED", '{"reason": " spam "}')
            tryCompare(findChild(page, "sign-in-suspended"), "visible", true)
            compare(findChild(page, "sign-in-suspended-body").text, "Reason: spam")
            // Under the notice, the support line.
            const line = findChild(page, "support-email")
            verify(line.visible)
            verify(line.text.startsWith("To ask about it, write to "), line.text)
            const notice = findChild(page, "sign-in-suspended")
            verify(line.mapToItem(page, 0, 0).y >= notice.mapToItem(page, 0, notice.height).y)
        }

        function test_turkishAndLinks() {
            Theme.language = "tr"
            const page = open("", "ali@kavru.test")
            compare(findChild(page, "sign-in-submit").label, "Giriş yap")
            mouseClick(findChild(page, "sign-in-forgot"))
            compare(AccountScreens.lastLocation, "/auth/forgot")
            mouseClick(findChild(page, "sign-in-create-account"))
            compare(AccountScreens.lastLocation, "/auth/register")
        }

        function test_devicePickerDialog() {
            const page = open("", "ali@kavru.test")
            mouseClick(findChild(page, "sign-in-password"))
            type("secret12")
            keyClick(Qt.Key_Return)
            AccountScreens.refuseAdmission(409, "DEVICE_LIMIT_REACHED",
                '{"limit": 2, "active_devices": [{"id": 5, "platform": "web", "created_at": "2026-03-01T00:00:00Z"},' +
                ' {"id": 6, "platform": "ios", "created_at": "2026-01-01T00:00:00Z"}]}')
            tryVerify(() => findChild(root.overlay, "device-picker") !== null)
            const picker = findChild(root.overlay, "device-picker")
            tryCompare(findChild(picker, "device-picker-limit"), "text",
                       "This account already has its limit of 2 devices signed in. Choose one to sign out so this device can take its place.")
            const signOut = findChild(picker, "device-picker-sign-out")
            // Everything sits inside the panel, 24 from its edges.
            const panel = findChild(root.overlay, "adaptive-sheet-dialog")
            tryVerify(() => panel.width > 0 && panel.width <= 480)
            for (const name of ["device-picker-limit", "device-picker-row-5", "device-picker-cancel",
                                "device-picker-sign-out"]) {
                const item = findChild(picker, name)
                const box = item.mapToItem(panel, 0, 0, item.width, item.height)
                verify(box.x >= 24 && box.y >= 24, name + " " + box)
                verify(box.x + box.width <= panel.width - 24 + 0.5, name + " " + box + " in " + panel.width)
                verify(box.y + box.height <= panel.height - 24 + 0.5, name + " " + box + " in " + panel.height)
            }
            verify(!signOut.enabled)
            keyClick(Qt.Key_Return)  // nothing chosen: nothing happens
            const logins = AccountScreens.logins
            compare(AccountScreens.logins, logins)
            // Oldest first.
            tryVerify(() => findChild(picker, "device-picker-row-6").y < findChild(picker, "device-picker-row-5").y)
            mouseClick(findChild(picker, "device-picker-row-5"))
            tryCompare(signOut, "enabled", true)
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "logins", logins + 1)
            compare(AccountScreens.lastRevoke, 5)
            keyClick(Qt.Key_Escape)  // in flight: stays open
            verify(findChild(root.overlay, "device-picker") !== null)
            AccountScreens.refuseAdmission(409, "REVOKE_DEVICE_INVALID",
                '{"active_devices": [{"id": 6, "platform": "ios", "created_at": "2026-01-01T00:00:00Z"}]}')
            tryCompare(findChild(picker, "device-picker-notice"), "text", "That device was already signed out — pick another.")
            verify(!signOut.enabled)
            held.picker = picker.facade
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "device-picker") === null)
            // The closed dialog's picker, with the password it holds, is gone
            // while the sign-in screen stays.
            tryCompare(held, "picker", null)
            verify(page.facade !== null)
        }

        function test_aSuccessfulTakeOverTakesThePickerAwayWithTheScreen() {
            const page = open("", "ali@kavru.test")
            mouseClick(findChild(page, "sign-in-password"))
            type("secret12")
            keyClick(Qt.Key_Return)
            AccountScreens.refuseAdmission(409, "DEVICE_LIMIT_REACHED",
                '{"limit": 1, "active_devices": [{"id": 7, "platform": "linux", "created_at": "2026-03-01T00:00:00Z"}]}')
            tryVerify(() => findChild(root.overlay, "device-picker") !== null)
            const picker = findChild(root.overlay, "device-picker")
            mouseClick(findChild(picker, "device-picker-row-7"))
            tryCompare(findChild(picker, "device-picker-sign-out"), "enabled", true)
            const logins = AccountScreens.logins
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "logins", logins + 1)
            AccountScreens.admit()
            // Signed in: the router replaces the sign-in screen.
            page.destroy()
            tryVerify(() => findChild(root.overlay, "device-picker") === null)
        }
    }
}
