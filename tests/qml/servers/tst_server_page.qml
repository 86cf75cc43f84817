import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The server screen: its live name, "Members", channels that open over
// it, and leaving from the server settings menu.
Item {
    id: root
    width: 420
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        ServerPage { anchors.fill: parent; facade: ServersTest.serverPage("s1", "Kavru Lab") }
    }

    TestCase {
        name: "ServerPage"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ServersTest.reset() }

        function test_membersAndChannelsOpenOverTheServer() {
            const page = createTemporaryObject(pageComponent, root)
            verify(findChild(page, "server-page-skeleton").visible)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab!", role: "member" }], [], "", 0)
            tryCompare(page.facade, "serverName", "Kavru Lab!")
            ServersTest.showChannels("s1", [{ id: "g", name: "general", kind: "text" },
                                            { id: "v", name: "talk", kind: "voice" }], [])
            let row = null
            tryVerify(() => (row = findChild(page, "channel-row-g")) !== null && row.visible)
            mouseClick(row)
            mouseClick(findChild(page, "server-page-members"))
            compare(ServersTest.pushes(), ["channel:g", "members:s1"])
        }

        function test_leavingFromTheSettingsMenu() {
            const page = createTemporaryObject(pageComponent, root)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member" }], [], "", 0)
            tryCompare(page.facade, "serverName", "Kavru Lab")
            mouseClick(findChild(page, "server-page-settings"))
            let leave = null
            tryVerify(() => (leave = findChild(root.overlay, "server-action-leave")) !== null)
            verify(findChild(root.overlay, "server-action-members") === null)
            mouseClick(leave)
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null)
            mouseClick(confirm)
            tryVerify(() => ServersTest.left().length === 1 && ServersTest.left()[0] === "s1")
        }
    
        function test_inviteOnACompactWindowOpensItsPage() {
            const page = createTemporaryObject(pageComponent, root)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "owner" }], [], "", 0)
            tryCompare(page.facade, "serverName", "Kavru Lab")
            mouseClick(findChild(page, "server-page-settings"))
            let invite = null
            tryVerify(() => (invite = findChild(root.overlay, "server-action-invite")) !== null && invite.visible)
            verify(findChild(root.overlay, "server-action-delete") !== null)
            verify(findChild(root.overlay, "server-action-leave") === null)
            mouseClick(invite)
            tryVerify(() => ServersTest.pushes().join() === "invite:s1")
        }

        // A new secret channel opens its own form, from the settings menu or
        // from the channel list's ask.
        function test_aNewSecretChannelOpensItsOwnForm_data() {
            return [ { tag: "from the menu", fromList: false }, { tag: "from the channel list", fromList: true } ]
        }
        function test_aNewSecretChannelOpensItsOwnForm(data) {
            ServersTest.offerCreation("secret", Qt.resolvedUrl("NewChannelTestDialog.qml"))
            ServersTest.useChannelListView(true, Qt.resolvedUrl("ChannelListStandIn.qml"))
            const page = createTemporaryObject(pageComponent, root)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: ["manage_channels"] }],
                                    [], "", 0)
            tryCompare(page.facade, "serverName", "Kavru Lab")
            ServersTest.showChannels("s1", [{ id: "g", name: "general", kind: "text" }], [])
            if (data.fromList) {
                let list = null
                tryVerify(() => (list = findChild(page, "channel-list-stand-in")) !== null)
                list.creationAsked("secret")
            } else {
                mouseClick(findChild(page, "server-page-settings"))
                let secret = null
                tryVerify(() => (secret = findChild(root.overlay, "server-menu-new-secret")) !== null && secret.visible)
                waitForRendering(secret)
                mouseClick(secret)
            }
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "new-channel-test-dialog")) !== null && dialog.visible)
            compare(dialog.creation.objectName, "secret:s1")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "new-channel-test-dialog") === null)
        }

        // With the channel area's list at hand, the settings menu offers new
        // channels to a member who manages them, through that list.
        function test_newChannelFromTheSettingsMenu() {
            ServersTest.useChannelListView(true)
            const page = createTemporaryObject(pageComponent, root)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: ["manage_channels"] }],
                                    [], "", 0)
            tryCompare(page.facade, "serverName", "Kavru Lab")
            mouseClick(findChild(page, "server-page-settings"))
            let voice = null
            tryVerify(() => (voice = findChild(root.overlay, "server-menu-new-voice")) !== null && voice.visible)
            verify(findChild(root.overlay, "server-menu-set-picture") === null)
            waitForRendering(voice)
            mouseClick(voice)
            tryVerify(() => ServersTest.channelsAsked().join() === "voice")
        }
    }
}
