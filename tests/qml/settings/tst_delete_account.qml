import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Settings

// The account deletion as a person uses it: the loading and its failure,
// the owned servers with their actions, the password and its refusal, the
// confirmation, and the dialog the settings page opens on a wide window.
Item {
    id: root
    width: 1000
    height: 800
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: bodyComponent
        DeleteAccountBody { width: 520 }
    }
    Component {
        id: settingsComponent
        SettingsPage { anchors.fill: parent }
    }

    TestCase {
        name: "DeleteAccount"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            Theme.language = "en"
            root.width = 1000
            root.Window.window.width = 1000
            SettingsScreens.dropDeletionRequests()
            // Every dialog left open goes with its test.
            for (const name of ["confirm-dialog-cancel", "form-dialog-close"]) {
                const button = findChild(root.overlay, name)
                if (button && button.visible) mouseClick(button)
            }
        }

        // A body whose facts answer `facts` (no answer when null).
        function open(facts) {
            const body = createTemporaryObject(bodyComponent, root, { facade: SettingsScreens.deletionView() })
            verify(body)
            if (facts !== null) SettingsScreens.answerDeletion(200, JSON.stringify(facts))
            waitForRendering(body)
            return body
        }
        function server(id, name, members, takenDown) {
            return { id: id, name: name, icon: null, taken_down: !!takenDown, members: members }
        }
        function member(id, username, displayName) {
            return { user_id: id, username: username, display_name: displayName, avatar: null }
        }
        function type(body, text) {
            const field = findChild(body, "delete-account-password")
            field.forceActiveFocus()
            for (const ch of text) keyClick(ch === " " ? Qt.Key_Space : ch)
            return field
        }
        function confirmIn(overlay, key) {
            tryVerify(() => findChild(overlay, key) !== null && findChild(overlay, key).visible)
            const button = findChild(overlay, key)
            waitForRendering(button)
            mouseClick(button)
        }

        function test_loadingThenItsFailureWithRetry() {
            const body = open(null)
            verify(findChild(body, "delete-account-loading").visible)
            SettingsScreens.refuseDeletion(500, "INTERNAL")
            const notice = findChild(body, "delete-account-load-failed")
            tryVerify(() => notice.visible)
            verify(!findChild(body, "delete-account-loading").visible)
            mouseClick(findChild(notice, "notice-bar-action"))
            verify(SettingsScreens.deletionWaiting())
            verify(notice.visible, "the notice stays until the answer")
            SettingsScreens.answerDeletion(200, "{}")
            tryVerify(() => !notice.visible)
        }

        function test_aFreeAccountDeletesWithAnyCharacterAfterTheQuestion() {
            const body = open({})
            const button = findChild(body, "delete-account-button")
            verify(!button.enabled)
            type(body, " ")
            tryVerify(() => button.enabled)
            mouseClick(button)
            confirmIn(root.overlay, "delete-account-confirm")
            compare(SettingsScreens.deletionPath(), "/v1/users/me")
            compare(SettingsScreens.deletionSent("password"), " ")
            tryCompare(button, "text", "Deleting your account…")
            verify(!findChild(body, "delete-account-password").enabled)
            const deleted = SettingsScreens.accountsDeleted()
            SettingsScreens.answerDeletion(204, "{}")
            tryVerify(() => SettingsScreens.accountsDeleted() === deleted + 1)
        }

        function test_aWrongPasswordShowsUnderTheFieldUntilTheNextKeystroke() {
            const body = open({})
            type(body, "nope")
            mouseClick(findChild(body, "delete-account-button"))
            confirmIn(root.overlay, "delete-account-confirm")
            SettingsScreens.refuseDeletion(403, "PASSWORD_INCORRECT")
            const error = findChild(body, "delete-account-password-error")
            tryVerify(() => error.visible)
            compare(error.text, "That isn't your current password.")
            verify(!findChild(body, "delete-account-failure").visible)
            type(body, "x")
            tryVerify(() => !error.visible)
        }

        function test_ownedServersBlockAndShowTheirActions() {
            const body = open({ servers: [server("s1", "Cats", [member("u2", "bob", "Bob")]),
                                          server("s2", "Empty", []),
                                          server("s3", "Gone", [], true)],
                                bots: [{ id: "b1", username: "helper_bot", display_name: "Helper" }] })
            tryVerify(() => findChild(body, "delete-account-server-s1") !== null)
            verify(findChild(body, "delete-account-hand-over-s1").visible)
            verify(!findChild(body, "delete-account-hand-over-s2").visible)
            verify(findChild(body, "delete-account-delete-server-s2").visible)
            const notes = (id) => findChild(body, "delete-account-server-" + id)
            verify(findChild(body, "delete-account-bot-b1") !== null)
            type(body, "pw")
            verify(!findChild(body, "delete-account-button").enabled, "an owned server blocks the deletion")

            // Deleting one server: the typed name arms the confirmation.
            mouseClick(findChild(body, "delete-account-delete-server-s2"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-typed") !== null)
            const confirm = findChild(root.overlay, "confirm-dialog-confirm")
            verify(!confirm.enabled)
            const typed = findChild(root.overlay, "confirm-dialog-typed")
            typed.forceActiveFocus()
            for (const ch of "Empty") keyClick(ch)
            tryVerify(() => confirm.enabled)
            mouseClick(confirm)
            compare(SettingsScreens.deletionPath(), "/v1/servers/s2")
            // While it runs every row's actions are dead and only its row spins.
            tryVerify(() => !findChild(body, "delete-account-hand-over-s1").enabled)
            verify(!findChild(body, "delete-account-delete-server-s3").enabled)
            verify(findChild(body, "delete-account-busy-s2").visible)
            verify(!findChild(body, "delete-account-busy-s1").visible)
            SettingsScreens.refuseDeletion(403, "FORBIDDEN")
            tryVerify(() => findChild(body, "delete-account-delete-server-s2").enabled)
            verify(!findChild(body, "delete-account-busy-s2").visible)
            verify(findChild(body, "delete-account-failure").visible)
        }

        function test_aCancelledHandOverSendsNothingAConfirmedOneTransfers() {
            const body = open({ servers: [server("s1", "Cats", [member("u2", "bob", "Bob")])] })
            tryVerify(() => findChild(body, "delete-account-hand-over-s1") !== null)
            const before = SettingsScreens.deletionRequests()
            for (const confirmed of [false, true]) {
                mouseClick(findChild(body, "delete-account-hand-over-s1"))
                tryVerify(() => findChild(root.overlay, "delete-account-candidate-u2") !== null)
                const row = findChild(root.overlay, "delete-account-candidate-u2")
                waitForRendering(row)
                mouseClick(row)
                tryVerify(() => findChild(root.overlay, "confirm-dialog-typed") !== null
                                && findChild(root.overlay, "confirm-dialog-typed").visible)
                compare(findChild(root.overlay, "confirm-dialog-body").text,
                        "Make Bob the owner? You become an ordinary member, immediately and without asking them.")
                if (!confirmed) {
                    mouseClick(findChild(root.overlay, "confirm-dialog-cancel"))
                    compare(SettingsScreens.deletionRequests(), before)
                    verify(findChild(body, "delete-account-hand-over-s1").enabled)
                    continue
                }
                const typed = findChild(root.overlay, "confirm-dialog-typed")
                typed.forceActiveFocus()
                for (const ch of "Cats") keyClick(ch)
                confirmIn(root.overlay, "confirm-dialog-confirm")
                compare(SettingsScreens.deletionPath(), "/v1/servers/s1/transfer")
                compare(SettingsScreens.deletionSent("new_owner_id"), "u2")
            }
        }

        function test_theSettingsPageOpensADialogThatClosesOnDeletion() {
            SettingsScreens.signIn("u1", "ali")
            const page = createTemporaryObject(settingsComponent, root, { facade: SettingsScreens.page() })
            tryVerify(() => findChild(page, "settings_delete_account_row") !== null)
            const row = findChild(page, "settings_delete_account_row")
            waitForRendering(row)
            mouseClick(row)
            tryVerify(() => findChild(root.overlay, "delete-account-dialog") !== null)
            const dialog = findChild(root.overlay, "delete-account-dialog")
            SettingsScreens.answerDeletion(200, "{}")
            const field = findChild(dialog, "delete-account-password")
            tryVerify(() => field.visible)
            field.forceActiveFocus()
            keyClick("p")
            const button = findChild(dialog, "delete-account-button")
            tryVerify(() => button.enabled)
            mouseClick(button)
            confirmIn(root.overlay, "delete-account-confirm")
            SettingsScreens.answerDeletion(204, "{}")
            tryVerify(() => findChild(root.overlay, "delete-account-dialog") === null
                            || !findChild(root.overlay, "delete-account-dialog").visible)
        }

        function test_aCompactWindowPushesThePage() {
            root.width = 600
            root.Window.window.width = 600
            SettingsScreens.signIn("u1", "ali")
            const page = createTemporaryObject(settingsComponent, root, { facade: SettingsScreens.page() })
            tryVerify(() => findChild(page, "settings_delete_account_row") !== null)
            const list = findChild(page, "settings-list")
            const row = findChild(page, "settings_delete_account_row")
            tryVerify(() => {
                list.contentY = Math.max(0, list.contentHeight - list.height)
                return row.mapToItem(root, 0, 0).y + row.height <= root.height
            })
            waitForRendering(list)
            mouseClick(row)
            compare(SettingsScreens.lastLocation, "/settings/delete-account")
            verify(findChild(root.overlay, "delete-account-dialog") === null)
        }
    }
}
