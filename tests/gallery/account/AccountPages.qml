import QtQuick
import Kavru.Design
import Kavru.Account

// The account screens in their notable states, each over fakes
// (AccountScreens). The sign-in screen is the first one; create account
// stands over it.
Item {
    id: pages
    readonly property var list: [accountSignInExpired, accountSignInWait, accountSignInSuspended,
        accountPicker, accountCheckEmailWrong, accountCheckEmailGone, accountCreateErrors, accountCreatePending,
        accountForgotWait, accountReset, accountResetCancelled, accountChangeBlocked, accountDevices, accountBlocked]

    Component {
        id: accountSignInExpired
        SignInScreen {
            facade: AccountScreens.signIn("SESSION_EXPIRED", "")
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountSignInWait
        SignInScreen {
            facade: AccountScreens.refusedSignIn("DEVICE_REVOKED", "RATE_LIMITED", '{"retry_after_seconds": 3725}')
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountSignInSuspended
        SignInScreen {
            facade: AccountScreens.refusedSignIn("", "ACCOUNT_SUSPENDED", '{"reason": "Spam sent to many members"}')
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    Component {
        id: accountPicker
        DevicePickerScreen { facade: AccountScreens.refusedPicker("REVOKE_DEVICE_INVALID", "{}") }
    }
    Component {
        id: accountCheckEmailWrong
        CheckEmailScreen { facade: AccountScreens.refusedCode("VERIFY_CODE_WRONG", '{"attempts_remaining": 2}') }
    }
    Component {
        id: accountCheckEmailGone
        CheckEmailScreen { facade: AccountScreens.refusedCode("VERIFY_CODE_DESTROYED", "{}") }
    }
    Component {
        id: accountCreateErrors
        CreateAccountScreen {
            facade: AccountScreens.refusedSignUp("", "{}")
            Component.onCompleted: AccountScreens.setStackDepth(2)
        }
    }
    Component {
        id: accountCreatePending
        CreateAccountScreen {
            facade: AccountScreens.refusedSignUp("USERNAME_PENDING", '{"retry_after_seconds": 540}')
            Component.onCompleted: AccountScreens.setStackDepth(2)
        }
    }
    Component {
        id: accountForgotWait
        ForgotPasswordScreen { facade: AccountScreens.refusedForgot("FORGOT_COOLDOWN", '{"retry_after_seconds": 45}') }
    }
    Component {
        id: accountReset
        ResetPasswordScreen { facade: AccountScreens.refusedReset("RESET_CODE_WRONG", '{"attempts_remaining": 3}') }
    }
    Component {
        id: accountResetCancelled
        ResetPasswordScreen { facade: AccountScreens.refusedReset("RESET_CODE_DESTROYED", "{}") }
    }
    Component {
        id: accountChangeBlocked
        ChangePasswordScreen { facade: AccountScreens.refusedChange("PASSWORD_BLOCKED", '{"retry_after_seconds": 120}') }
    }
    Component {
        id: accountBlocked
        Item {
            BlockedUsersScreen { width: parent.width; height: parent.height - banner.height; facade: AccountScreens.plainPage() }
            BlockedBanner { id: banner; y: parent.height - height; width: parent.width; userId: "u1"; username: "ayse_y"; wide: !window.compact }
        }
    }
    Component {
        id: accountDevices
        DeviceListScreen { facade: AccountScreens.listedDevices(4, 5) }
    }
}
