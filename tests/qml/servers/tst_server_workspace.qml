import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The desktop server workspace as a person uses it: the layouts at 719.9,
// 720 and 960, the default channel, Escape and "Channels" in the single
// layout, "All servers", the members pane with "Try again", and the lost
// server and channel toasts.
Item {
    id: root
    width: 1000
    height: 640
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: workspaceComponent
        ServerWorkspace {
            height: root.height
            focus: true
            facade: ServersTest.list.workspace
            list: ServersTest.list
        }
    }

    TestCase {
        name: "ServerWorkspace"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ServersTest.reset()
            Toasts.clear()
        }
        function cleanup() { Theme.language = "en" }

        // A workspace `width` wide with two servers listed.
        function makeWorkspace(width) {
            const page = createTemporaryObject(workspaceComponent, root, { width: width })
            page.forceActiveFocus()
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab" }, { id: "s2", name: "Dots" }], [], "", 0)
            let row = null
            tryVerify(() => (row = findChild(page, "server-row-s1")) !== null && row.visible)
            return page
        }

        function open(page, serverId) {
            let row = null
            tryVerify(() => (row = findChild(page, "server-row-" + serverId)) !== null && shown(page, "server-row-" + serverId))
            mouseClick(row)
            // The workspace has drawn the server.
            tryVerify(() => shown(page, "server-workspace-channels")
                            && findChild(page, "server-channels-header").title === ServersTest.list.serverArgs(serverId).serverName)
        }

        function clickShown(page, name) {
            let item = null
            tryVerify(() => (item = findChild(page, name)) !== null && shown(page, name))
            mouseClick(item)
        }

        function shown(page, name) {
            const item = findChild(page, name)
            return item !== null && item.visible
        }

        function labChannels() {
            ServersTest.showChannels("s1", [{ id: "v", name: "general", kind: "voice" },
                                            { id: "n", name: "news", kind: "text" },
                                            { id: "g", name: "general", kind: "text" }], [])
        }

        function test_layoutsByWidth_data() {
            return [
                { tag: "719.9 single", width: 719.9, layout: "single", pick: false },
                { tag: "720 split", width: 720, layout: "split", pick: true },
                { tag: "960 docked", width: 960, layout: "docked", pick: true },
            ]
        }
        function test_layoutsByWidth(data) {
            const page = makeWorkspace(data.width)
            compare(page.layout, data.layout)
            tryVerify(() => shown(page, "server-workspace-pick-server") === data.pick)
            open(page, "s1")
            labChannels()
            // The wide layouts open "general" (the text one); single shows the list.
            tryVerify(() => ServersTest.openChannel() === (data.pick ? "g" : ""))
            tryVerify(() => shown(page, "server-workspace-channels"))
            tryVerify(() => shown(page, "server-workspace-content") === data.pick)
            tryVerify(() => shown(page, "server-channel-back") === false)
        }

        function test_singleLayoutOpensAChannelAndEscapeReturnsToTheList() {
            const page = makeWorkspace(600)
            open(page, "s1")
            labChannels()
            let row = null
            tryVerify(() => (row = findChild(page, "channel-row-n")) !== null && row.visible)
            mouseClick(row)
            tryVerify(() => ServersTest.openChannel() === "n")
            tryVerify(() => shown(page, "server-workspace-content"))
            tryVerify(() => !shown(page, "server-workspace-channels"))
            tryVerify(() => shown(page, "server-channel-back"))
            keyClick(Qt.Key_Escape)
            tryVerify(() => ServersTest.openChannel() === "")
            tryVerify(() => shown(page, "server-workspace-channels"))
            clickShown(page, "channel-row-g")
            tryVerify(() => ServersTest.openChannel() === "g")
            mouseClick(findChild(page, "server-channel-back"))
            tryVerify(() => ServersTest.openChannel() === "")
        }

        function test_allServersReturnsToTheServerList() {
            const page = makeWorkspace(1000)
            open(page, "s2")
            tryVerify(() => shown(page, "server-workspace-pick-channel"))
            compare(findChild(page, "server-channels-header").title, "Dots")
            mouseClick(findChild(page, "server-workspace-all-servers"))
            tryVerify(() => ServersTest.selectedServer() === "")
            tryVerify(() => shown(page, "server-workspace-servers"))
        }

        function test_membersPaneTogglesAndRetries() {
            ServersTest.setMembers([{ id: "me", name: "ada" }, { id: "u2", name: "bob" },
                                    { id: "b1", name: "helper", bot: true }])
            const page = makeWorkspace(1000)
            open(page, "s1")
            labChannels()
            tryVerify(() => ServersTest.openChannel() === "g")
            const toggle = findChild(page, "server-members-toggle")
            verify(!toggle.active)
            mouseClick(toggle)
            tryVerify(() => shown(page, "server-context-pane"))
            verify(toggle.active)
            tryVerify(() => shown(page, "member-row-me"))
            tryVerify(() => { const count = findChild(page, "server-members-count"); return count !== null && count.text === "2" })
            // Docked: the pane takes its own column beside the content.
            const content = findChild(page, "server-workspace-content")
            compare(content.width, 1000 - 240 - 240)
            mouseClick(toggle)
            tryVerify(() => !shown(page, "server-context-pane"))

            // Another server whose members fail to load: the pane stays open.
            // Opened from the server menu's "Members", with no channel open.
            ServersTest.failMembers(true)
            mouseClick(findChild(page, "server-workspace-all-servers"))
            open(page, "s2")
            tryVerify(() => shown(page, "server-workspace-pick-channel"))
            mouseClick(findChild(page, "pane-header-title-menu"))
            let members = null
            tryVerify(() => (members = findChild(root.overlay, "server-action-members")) !== null)
            mouseClick(members)
            let retry = null
            tryVerify(() => (retry = findChild(page, "server-members-retry")) !== null && retry.visible)
            compare(findChild(page, "server-members-failure-text").text, "Couldn't reach the server. Check your connection.")
            ServersTest.failMembers(false)
            mouseClick(retry)
            tryVerify(() => shown(page, "member-row-u2"))
        }

        function test_aServerGoneFromTheListToastsOnce() {
            const page = makeWorkspace(1000)
            open(page, "s2")
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab" }], [], "", 0)
            tryVerify(() => ServersTest.selectedServer() === "")
            tryCompare(Toasts, "text", "This server is gone, or you're no longer in it.")
            tryVerify(() => shown(page, "server-workspace-servers"))
        }

        function test_anOpenChannelDroppedBySomeoneElseToastsAndTheDefaultReturns() {
            const page = makeWorkspace(1000)
            open(page, "s1")
            labChannels()
            clickShown(page, "channel-row-n")
            tryVerify(() => ServersTest.openChannel() === "n")
            Theme.language = "tr"
            ServersTest.showChannels("s1", [{ id: "g", name: "general", kind: "text" }], ["n"])
            tryCompare(Toasts, "text", "Bu kanal artık yok ya da artık onu göremiyorsun.")
            // The wide layouts choose the default channel again.
            tryVerify(() => ServersTest.openChannel() === "g")
        }

        function test_leavingFromTheServerMenuAsksAndDeselects() {
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member" }], [], "", 0)
            open(page, "s1")
            mouseClick(findChild(page, "pane-header-title-menu"))
            let leave = null
            tryVerify(() => (leave = findChild(root.overlay, "server-action-leave")) !== null)
            mouseClick(leave)
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null)
            compare(findChild(root.overlay, "confirm-dialog-body").text,
                    "Leave “Kavru Lab”? You will need a fresh invite to return.")
            mouseClick(confirm)
            tryVerify(() => ServersTest.left().length === 1 && ServersTest.left()[0] === "s1")
            tryVerify(() => ServersTest.selectedServer() === "")
        }

        function openMenu(page) {
            mouseClick(findChild(page, "pane-header-title-menu"))
            let leaveOrDelete = null
            tryVerify(() => (leaveOrDelete = findChild(root.overlay, "server-action-leave")
                                             || findChild(root.overlay, "server-action-delete")) !== null
                            && leaveOrDelete.visible)
        }
        function closeMenu() {
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "server-action-invite") === null)
        }
        function pick(name) {
            let item = null
            tryVerify(() => (item = findChild(root.overlay, name)) !== null && item.visible)
            waitForRendering(item)
            mouseClick(item)
        }

        // New channels through the channel area's list, the picture once its
        // stamp is known, and the report sheet for everyone but the owner
        // where reporting is offered.
        function test_serverMenuOwnEntriesFollowPermissionsAndThePicture() {
            ServersTest.useChannelListView(true)
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member",
                                       permissions: ["manage_channels", "manage_server"] },
                                     { id: "s2", name: "Dots", role: "owner", permissions: [] }], [], "", 0)
            open(page, "s1")
            openMenu(page)
            compare(findChild(root.overlay, "server-menu-set-picture").verb.label, "Set server picture")
            verify(findChild(root.overlay, "server-menu-remove-picture") === null)
            verify(findChild(root.overlay, "server-menu-new-voice") !== null)
            pick("server-menu-new-text")
            tryVerify(() => ServersTest.channelsAsked().join() === "text")

            ServersTest.setServerStamp("s1", "stamp-1")
            tryVerify(() => findChild(page, "server-workspace-channels").serverMenu.hasPicture)
            openMenu(page)
            compare(findChild(root.overlay, "server-menu-set-picture").verb.label, "Replace server picture")
            pick("server-menu-remove-picture")
            tryCompare(Toasts, "text", "Server picture removed")
            compare(ServersTest.refreshes(), 1)
            Toasts.clear()
            openMenu(page)
            pick("server-menu-set-picture")
            tryCompare(Toasts, "text", "Server picture updated")
            compare(ServersTest.iconAsks(), ["remove:s1", "set:s1"])

            openMenu(page)
            pick("server-action-report")
            tryVerify(() => ServersTest.reports().join() === "Kavru Lab:s1")

            // The owner of a server without those permissions.
            mouseClick(findChild(page, "server-workspace-all-servers"))
            open(page, "s2")
            openMenu(page)
            verify(findChild(root.overlay, "server-action-report") === null)
            verify(findChild(root.overlay, "server-menu-new-text") === null)
            verify(findChild(root.overlay, "server-menu-set-picture") === null)
            closeMenu()
        }

        // A new secret channel is made by its own form: the server menu offers
        // it to a member who manages channels once the program has that form,
        // and it and the channel list's ask open the form's dialog.
        function test_aNewSecretChannelOpensItsOwnForm_data() {
            return [
                { tag: "from the menu", offered: true, fromList: false },
                { tag: "from the channel list", offered: true, fromList: true },
                { tag: "no such form", offered: false, fromList: false },
            ]
        }
        function test_aNewSecretChannelOpensItsOwnForm(data) {
            if (data.offered) ServersTest.offerCreation("secret", Qt.resolvedUrl("NewChannelTestDialog.qml"))
            ServersTest.useChannelListView(true, Qt.resolvedUrl("ChannelListStandIn.qml"))
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: ["manage_channels"] }],
                                    [], "", 0)
            open(page, "s1")
            ServersTest.showChannels("s1", [{ id: "c1", name: "general" }], [])
            if (data.fromList) {
                let list = null
                tryVerify(() => (list = findChild(page, "channel-list-stand-in")) !== null)
                list.creationAsked("secret")
            } else {
                openMenu(page)
                verify(findChild(root.overlay, "server-menu-new-voice") !== null)
                if (!data.offered) {
                    verify(findChild(root.overlay, "server-menu-new-secret") === null)
                    closeMenu()
                    return
                }
                compare(findChild(root.overlay, "server-menu-new-secret").verb.label, "New secret channel")
                pick("server-menu-new-secret")
            }
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "new-channel-test-dialog")) !== null && dialog.visible)
            compare(dialog.creation.objectName, "secret:s1")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "new-channel-test-dialog") === null)
        }

        function test_reportIsLeftOutWhereItIsNotOffered() {
            ServersTest.offerReports(false)
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member" }], [], "", 0)
            open(page, "s1")
            openMenu(page)
            verify(findChild(root.overlay, "server-action-notifications") !== null)
            verify(findChild(root.overlay, "server-action-report") === null)
            closeMenu()
        }

        // The server's three levels, the current one ticked once read; a
        // choice is saved, a refused save toasted.
        function test_notificationsSubmenuSavesTheServerLevel() {
            ServersTest.setServerLevel("never")
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member" }], [], "", 0)
            open(page, "s1")
            openMenu(page)
            pick("server-action-notifications")
            let never = null
            tryVerify(() => (never = findChild(root.overlay, "level-never")) !== null && never.verb.ticked === true)
            verify(findChild(root.overlay, "level-inherit") === null)
            compare(findChild(root.overlay, "level-every").verb.ticked, false)
            pick("level-mentions")
            tryVerify(() => ServersTest.levelsSaved().join() === "s1:mentions_only")

            ServersTest.refuseLevelSaves(true)
            openMenu(page)
            pick("server-action-notifications")
            pick("level-every")
            tryCompare(Toasts, "text", "Couldn't save. Try again.")
        }

        // A member's card from the members pane: its verbs by the server
        // row's permissions; "Kick" goes at once.
        function test_aPaneCardKicks() {
            ServersTest.setMembers([{ id: "me", name: "ada" }, { id: "u2", name: "bob" }])
            const page = makeWorkspace(1000)
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", role: "member", permissions: ["kick_members"] }],
                                    [], "", 0)
            open(page, "s1")
            labChannels()
            tryVerify(() => ServersTest.openChannel() === "g")
            mouseClick(findChild(page, "server-members-toggle"))
            tryVerify(() => shown(page, "server-context-pane"))
            let row = null
            tryVerify(() => (row = findChild(page, "member-row-u2")) !== null && row.visible)
            waitForRendering(row)
            mouseClick(row)
            let kick = null
            tryVerify(() => (kick = findChild(root.overlay, "user-card-kick")) !== null && kick.visible)
            verify(findChild(root.overlay, "user-card-ban") === null)
            mouseClick(kick)
            tryVerify(() => ServersTest.memberActs().join() === "kick:u2")
        }
    }
}
