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
    }
}
