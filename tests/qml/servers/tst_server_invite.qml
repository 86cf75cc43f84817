import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The invite view as a person uses it: "Invite" in the server menu opens
// the dialog with the code; "Copy link" copies the link; "Regenerate…"
// asks first and is offered only with manage_server; the compact page
// shows the progress while the code loads and keeps its header action.
Item {
    id: root
    width: 1000
    height: 640
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: workspaceComponent
        ServerWorkspace {
            height: root.height
            width: root.width
            facade: ServersTest.list.workspace
            list: ServersTest.list
        }
    }
    Component {
        id: pageComponent
        ServerInvitePage { width: 420; height: root.height; facade: ServersScreens.serverInviteForm("s1", "Kavru Lab") }
    }

    TestCase {
        name: "ServerInvite"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ServersTest.reset()
            Toasts.clear()
        }
        function cleanup() {
            Theme.language = "en"
            let close = null
            while ((close = findChild(root.overlay, "form-dialog-close")) !== null) {
                mouseClick(close)
                wait(0)
                if (findChild(root.overlay, "form-dialog-close") === close) break
            }
        }

        function shownIn(parent, name) {
            const item = findChild(parent, name)
            return item !== null && item.visible
        }

        // Opens the invite dialog from the server menu of a server listed
        // with `permissions`.
        function openInvite(permissions) {
            const page = createTemporaryObject(workspaceComponent, root)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: permissions }],
                                    [], "", 0)
            let row = null
            tryVerify(() => (row = findChild(page, "server-row-s1")) !== null && row.visible)
            mouseClick(row)
            tryVerify(() => shownIn(page, "pane-header-title-menu"))
            mouseClick(findChild(page, "pane-header-title-menu"))
            let invite = null
            tryVerify(() => (invite = findChild(root.overlay, "server-action-invite")) !== null && invite.visible)
            mouseClick(invite)
            tryVerify(() => shownIn(root.overlay, "invite-code"))
            return page
        }

        function test_theDialogShowsTheCodeAndCopiesTheLink() {
            openInvite([])
            compare(findChild(root.overlay, "invite-code").text, "KTX-492F")
            compare(findChild(root.overlay, "invite-intro").text, "Anyone with this code can join.")
            verify(!shownIn(root.overlay, "invite-regenerate"))
            verify(!shownIn(root.overlay, "invite-share"))
            mouseClick(findChild(root.overlay, "invite-copy"))
            compare(ServersTest.copied(), ["https://kavru.app/i/KTX-492F"])
            tryCompare(Toasts, "text", "Invite link copied")
        }

        function test_regenerateAsksBeforeReplacingTheCode_data() {
            return [{ tag: "declined", confirm: false, code: "KTX-492F", asks: ["read:s1"] },
                    { tag: "confirmed", confirm: true, code: "KTX-492F-2", asks: ["read:s1", "new:s1"] }]
        }
        function test_regenerateAsksBeforeReplacingTheCode(data) {
            openInvite(["manage_server"])
            let regenerate = null
            tryVerify(() => (regenerate = findChild(root.overlay, "invite-regenerate")) !== null && regenerate.visible)
            mouseClick(regenerate)
            let answer = null
            const key = data.confirm ? "confirm-dialog-confirm" : "confirm-dialog-cancel"
            tryVerify(() => (answer = findChild(root.overlay, key)) !== null && answer.visible)
            compare(findChild(root.overlay, "confirm-dialog-body").text,
                    "The current code will stop working immediately. Anyone who still has it will not be able to "
                    + "join, and everyone you want in will need the new code.")
            mouseClick(answer)
            tryVerify(() => findChild(root.overlay, "invite-code").text === data.code)
            compare(ServersTest.inviteAsks(), data.asks)
        }

        function test_aFailedRegenerationShowsTheFailureInsteadOfTheCode() {
            openInvite(["manage_server"])
            ServersTest.failInvite("INVITE_INVALID", 404)
            mouseClick(findChild(root.overlay, "invite-regenerate"))
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null && confirm.visible)
            mouseClick(confirm)
            tryVerify(() => shownIn(root.overlay, "invite-failure"))
            compare(findChild(root.overlay, "invite-failure").text, "That invite isn't valid. Ask for a fresh code.")
            verify(!shownIn(root.overlay, "invite-code"))
            verify(!shownIn(root.overlay, "invite-regenerate"))
        }

        function test_thePageShowsProgressWhileTheCodeLoads() {
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: ["manage_server"] }],
                                    [], "", 0)
            ServersTest.holdInvites(true)
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => ServersTest.inviteAsks().length === 1)
            verify(shownIn(page, "invite-busy"))
            verify(!shownIn(page, "invite-code"))
            compare(findChild(page, "invite-intro").text, "Anyone with this code can join Kavru Lab.")
            verify(!findChild(page, "invite-page-regenerate").enabled)
            ServersTest.releaseInvites()
            tryVerify(() => shownIn(page, "invite-code"))
            verify(findChild(page, "invite-page-regenerate").enabled)
        }

        // Friends outside the server with a "Send" each; a regenerated link
        // brings a fresh list.
        function test_sendToFriendsSendsTheLinkOncePerList() {
            ServersTest.setInviteFriends([{ id: "u1", name: "ada" }, { id: "u2", name: "bob" },
                                          { id: "u3", name: "cem" }], ["u3"])
            ServersTest.setFriendPresence("u2", "online")
            openInvite(["manage_server"])
            let send = null
            tryVerify(() => (send = findChild(root.overlay, "invite-send-u1")) !== null && send.visible)
            verify(findChild(root.overlay, "invite-send-u3") === null)
            const rows = findChild(root.overlay, "invite-friends-rows")
            verify(findChild(rows, "u2").y < findChild(rows, "u1").y)
            mouseClick(send)
            // The rows are drawn again with every change.
            tryVerify(() => (send = findChild(root.overlay, "invite-send-u1")) !== null && send.text === "Sent")
            verify(!send.enabled)
            compare(ServersTest.friendAsks(), ["friends", "members:s1", "send:u1:https://kavru.app/i/KTX-492F"])

            const search = findChild(root.overlay, "invite-friends-search")
            mouseClick(search)
            keyClick(Qt.Key_Z)
            tryVerify(() => shownIn(root.overlay, "invite-friends-no-match"))
            compare(findChild(root.overlay, "invite-friends-no-match").text, "No friend matches.")

            mouseClick(findChild(root.overlay, "invite-regenerate"))
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null && confirm.visible)
            mouseClick(confirm)
            tryVerify(() => (send = findChild(root.overlay, "invite-send-u1")) !== null && send.visible
                            && send.text === "Send")
        }

        function test_noFriendOutsideTheServerSaysWhoShowsUp() {
            openInvite([])
            tryVerify(() => shownIn(root.overlay, "invite-friends-empty"))
            compare(findChild(root.overlay, "invite-friends-empty").text,
                    "Friends who aren't in this server yet show up here.")
            compare(ServersTest.friendAsks(), ["friends"])
        }
    }
}
