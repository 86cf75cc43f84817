import QtQuick
import Kavru.Design
import Kavru.Account

// The gallery's further account pages, over fakes (AccountScreens,
// ProfileScreens): the notes and waits of sign-up, the device list's
// failure and both of its questions, the device-limit picker over the
// sign-in screen, the block and discard questions, and the other-profile
// variants (own, deleted, failed, over the lookup limit). A question a
// screen opens itself is closed by the gallery before the next page.
QtObject {
    id: pages
    readonly property var list: [createMailFailed, checkEmailExpired, checkEmailBlocked, devicesFailed, devicesErase,
        devicesRevokeOther, pickerOverSignIn, blockQuestion, discardQuestion, ownProfile, deletedProfile,
        failedProfile, limitedProfile]

    property Component createMailFailed: Component {
        CreateAccountScreen {
            facade: AccountScreens.refusedSignUp("MAIL_SEND_FAILED", "{}")
            Component.onCompleted: AccountScreens.setStackDepth(2)
        }
    }
    property Component checkEmailExpired: Component {
        CheckEmailScreen { facade: AccountScreens.refusedCode("VERIFY_CODE_EXPIRED", "{}") }
    }
    property Component checkEmailBlocked: Component {
        CheckEmailScreen { facade: AccountScreens.refusedCode("SIGNUP_BLOCKED", '{"retry_after_seconds": 5400}') }
    }
    property Component devicesFailed: Component {
        DeviceListScreen {
            facade: AccountScreens.deviceList()
            Component.onCompleted: AccountScreens.failDevices()
        }
    }
    // This device (the second row): "Erase and revoke".
    property Component devicesErase: Component {
        DeviceListScreen {
            facade: AccountScreens.listedDevices(4, 5)
            Component.onCompleted: Qt.callLater(() => facade.deviceAction(2))
        }
    }
    // Another device with a name ("Work laptop").
    property Component devicesRevokeOther: Component {
        DeviceListScreen {
            facade: AccountScreens.listedDevices(4, 5)
            Component.onCompleted: Qt.callLater(() => facade.deviceAction(3))
        }
    }
    // At the limit on a medium window the picker is a dialog over sign-in;
    // a compact window opens the picker's own page instead.
    property Component pickerOverSignIn: Component {
        SignInScreen {
            facade: AccountScreens.refusedSignIn("", "DEVICE_LIMIT_REACHED",
                '{"limit": 3, "active_devices": [' +
                '{"id": 4, "platform": "macos", "label": "Studio iMac", "created_at": "2025-11-02T09:00:00Z"},' +
                '{"id": 5, "platform": "ios", "created_at": "2026-01-15T18:30:00Z"},' +
                '{"id": 6, "platform": "windows", "created_at": "2026-03-01T08:00:00Z"}]}')
            Component.onCompleted: AccountScreens.setStackDepth(1)
        }
    }
    property Component blockQuestion: Component {
        UserProfileScreen {
            id: screen
            facade: ProfileScreens.userProfile("g5", false)
            Component.onCompleted: {
                ProfileScreens.answerProfile("g5", "person", 0, 0, 1, 1)
                Qt.callLater(() => Blocking.confirmAndBlock(screen, "Person g5", "g5", "user_g5"))
            }
        }
    }
    property Component discardQuestion: Component {
        ProfilePage {
            facade: ProfileScreens.ownProfile(true)
            Component.onCompleted: {
                ProfileScreens.answerMe("Ada Lovelace", "Hello", 2, true)
                facade.nameText = "Ada King"
                Qt.callLater(() => facade.leave())
            }
        }
    }
    property Component ownProfile: Component {
        UserProfileScreen {
            facade: {
                ProfileScreens.setSelf("g6")
                return ProfileScreens.userProfile("g6", false)
            }
            Component.onCompleted: ProfileScreens.answerProfile("g6", "person", 0, 0, 2, 2)
        }
    }
    property Component deletedProfile: Component {
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g7", false)
            Component.onCompleted: ProfileScreens.answerProfile("g7", "deleted", 0, 0, 0, 0)
        }
    }
    property Component failedProfile: Component {
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g8", false)
            Component.onCompleted: ProfileScreens.failProfile(503, "")
        }
    }
    property Component limitedProfile: Component {
        UserProfileScreen {
            facade: ProfileScreens.userProfile("g9", false)
            Component.onCompleted: ProfileScreens.failProfile(429, "RATE_LIMITED")
        }
    }
}
