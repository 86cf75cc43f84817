import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Account

// Check e-mail, create account, forgot and reset, change password: typed
// by keys, refused in place, counted down on the manual clock.
Item {
    id: root
    width: 1100
    height: 800

    Component { id: checkEmail; CheckEmailScreen { anchors.fill: parent } }
    Component { id: createAccount; CreateAccountScreen { anchors.fill: parent } }
    Component { id: forgot; ForgotPasswordScreen { anchors.fill: parent } }
    Component { id: reset; ResetPasswordScreen { anchors.fill: parent } }
    Component { id: changePassword; ChangePasswordScreen { anchors.fill: parent } }

    TestCase {
        name: "Forms"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        // Types `text` key by key.
        function type(text) {
            for (let i = 0; i < text.length; ++i) {
                if (text[i] === " ") keyClick(Qt.Key_Space)
                else keyClick(text[i])
            }
        }
        function cleanup() { Theme.language = "en" }

        function test_checkEmailDigitsSubmitAndCountdowns() {
            const page = createTemporaryObject(checkEmail, root, { facade: AccountScreens.checkEmail(900, 65) })
            const code = findChild(page, "verify-code")
            tryVerify(() => code.activeFocus)
            compare(findChild(page, "expiry-0").text, "The code expires in 15:00.")
            compare(findChild(page, "resend-0").text, "Resend code in 1:05")
            verify(!findChild(page, "resend-0").enabled)
            type("12ab345")
            compare(code.text, "12345")
            verify(!findChild(page, "verify-submit").enabled)
            const before = AccountScreens.codes
            keyClick(Qt.Key_Return)
            compare(AccountScreens.codes, before)
            keyClick(Qt.Key_6)
            tryCompare(AccountScreens, "codes", before + 1)
            AccountScreens.refuseAdmission(400, "VERIFY_CODE_WRONG", '{"attempts_remaining": 3}')
            tryCompare(code, "text", "")
            compare(findChild(page, "verify-line").text,
                    "That code isn't right. 3 tries left before this sign-up is cancelled.")
            AccountScreens.advance(65000)
            tryCompare(findChild(page, "resend-0"), "text", "Resend code")
            mouseClick(findChild(page, "resend-0"))
            AccountScreens.answer(200, '{"expires_in_seconds": 600, "resend_after_seconds": 30}')
            tryVerify(() => findChild(page, "resend-1") !== null)
            compare(findChild(page, "resend-1").text, "Resend code in 0:30")
        }

        function test_checkEmailDestroyedView() {
            Theme.language = "tr"
            const page = createTemporaryObject(checkEmail, root, { facade: AccountScreens.checkEmail(900, 60) })
            type("123456")
            AccountScreens.refuseAdmission(400, "VERIFY_CODE_DESTROYED", "{}")
            tryCompare(findChild(page, "check-email-destroyed"), "visible", true)
            verify(findChild(page, "check-email-destroyed-text").text.startsWith("Beş kez yanlış kod girildi"))
            mouseClick(findChild(page, "check-email-start-over"))
            compare(AccountScreens.lastLocation, "/auth/register")
        }

        function test_createAccountLatchFormatterAndTerms() {
            const page = createTemporaryObject(createAccount, root, { facade: AccountScreens.createAccount("") })
            const requests = AccountScreens.requests
            mouseClick(findChild(page, "create-account-submit"))
            compare(AccountScreens.requests, requests)
            compare(findChild(page, "create-account-email-error").text, "Enter your email.")
            mouseClick(findChild(page, "create-account-username"))
            type("Ab C_1")
            compare(findChild(page, "create-account-username").text, "abc_1")
            compare(findChild(page, "create-account-username-error").visible, false)
            mouseClick(findChild(page, "create-account-email"))
            type("ali@kavru.test")
            mouseClick(findChild(page, "create-account-password"))
            type("secret12")
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "requests", requests + 1)
            AccountScreens.refuse(409, "USERNAME_TAKEN", "{}")
            tryCompare(findChild(page, "create-account-username-error"), "text", "@abc_1 is taken. Try another.")
            verify(findChild(page, "create-account-terms").text.indexOf('href="terms"') >= 0)
            findChild(page, "create-account-terms").linkActivated("privacy")
            compare(AccountScreens.legalOpened, 1)
        }

        function test_forgotAndResetWaits() {
            const f = createTemporaryObject(forgot, root, { facade: AccountScreens.forgot("") })
            verify(!findChild(f, "forgot-submit").enabled)
            const requests = AccountScreens.requests
            keyClick(Qt.Key_Return)
            compare(AccountScreens.requests, requests)
            type("ali@kavru.test")
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "requests", requests + 1)
            AccountScreens.refuse(429, "FORGOT_COOLDOWN", '{"retry_after_seconds": 61}')
            tryCompare(findChild(f, "forgot-wait"), "text", "You just asked for a code. You can try again in 1:01.")

            const r = createTemporaryObject(reset, root, { facade: AccountScreens.reset(900, 0) })
            verify(findChild(r, "reset-request-new-code").visible)
            compare(findChild(r, "reset-expiry").text, "The code expires in 15:00.")
            mouseClick(findChild(r, "reset-code"))
            type("1234567")
            compare(findChild(r, "reset-code").text, "123456")
            mouseClick(findChild(r, "reset-password"))
            type("newpass1")
            tryCompare(findChild(r, "reset-submit"), "enabled", true)
            mouseClick(findChild(r, "reset-submit"))
            tryCompare(AccountScreens, "requests", requests + 2)
            AccountScreens.refuse(429, "RATE_LIMITED", '{"retry_after_seconds": 30}')
            tryCompare(findChild(r, "reset-wait"), "text", "Too many requests from this network. Try again in 0:30.")
            compare(findChild(r, "reset-general").visible, false)
            AccountScreens.advance(30000)
            tryCompare(findChild(r, "reset-submit"), "visible", true)
        }

        function test_changePasswordPage() {
            const page = createTemporaryObject(changePassword, root, { facade: AccountScreens.changePassword(true) })
            const submit = findChild(page, "change-password-submit")
            mouseClick(findChild(page, "change-password-current"))
            type(" ")
            mouseClick(findChild(page, "change-password-new"))
            type("1234567")
            verify(!submit.enabled)
            type("8")
            verify(submit.enabled)
            mouseClick(findChild(page, "change-password-new-eye"))
            compare(findChild(page, "change-password-new").echoMode, TextInput.Normal)
            compare(findChild(page, "change-password-current").echoMode, TextInput.Password)
            const requests = AccountScreens.requests
            keyClick(Qt.Key_Return)
            tryCompare(AccountScreens, "requests", requests + 1)
            AccountScreens.refuse(401, "PASSWORD_INCORRECT", "{}")
            tryCompare(findChild(page, "change-password-current-error"), "text", "That isn't your current password.")
        }
    }
}
