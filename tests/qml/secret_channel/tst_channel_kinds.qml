import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// A channel picked in the server workspace's list opens in the content pane
// with the view of its kind: the secret channel's view for a secret
// channel, the text channel's view for a text channel.
Item {
    id: root
    width: 1000
    height: 640
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: workspaceComponent
        ServerWorkspace {
            anchors.fill: parent
            facade: KindsBench.workspace
        }
    }

    TestCase {
        name: "ChannelKinds"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { KindsBench.close() }

        function shownIn(item, name) {
            const found = findChild(item, name)
            return found !== null && found.visible
        }

        // The server screens open a new secret channel's form through the
        // channel kinds, without knowing the secret area: its dialog lists
        // the server's people.
        function test_aNewSecretChannelOpensTheSecretForm() {
            const page = createTemporaryObject(workspaceComponent, root)
            KindsBench.open()
            tryVerify(() => KindsBench.workspace.createsChannel("secret"))
            verify(!KindsBench.workspace.createsChannel("text"))
            Servers.showCreateChannel(page, KindsBench.workspace, "secret")
            let dialog = null
            tryVerify(() => (dialog = findChild(root.overlay, "secret-create-dialog")) !== null && dialog.visible)
            tryVerify(() => findChild(dialog, "secret-reader-bob") !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "secret-create-dialog") === null)
        }

        function test_aRowOpensTheViewOfItsKind_data() {
            return [
                { tag: "secret", row: "vault", view: "secret-channel-view", other: "channel-view" },
                { tag: "text", row: "general", view: "channel-view", other: "secret-channel-view" }
            ]
        }

        function test_aRowOpensTheViewOfItsKind(data) {
            const page = createTemporaryObject(workspaceComponent, root)
            KindsBench.open()
            const pane = findChild(page, "server-channel-pane")
            // The server's default channel opens first.
            tryVerify(() => pane.item !== null && pane.item.objectName === "channel-view")
            // Away and back again, so that each case opens its own row.
            const away = data.row === "vault" ? "general" : "vault"
            for (const id of [away, data.row]) {
                let row = null
                tryVerify(() => (row = findChild(page, "channel-row-" + id)) !== null && row.visible)
                mouseClick(row)
                tryVerify(() => pane.item !== null && KindsBench.workspace.channelId === id)
            }
            tryVerify(() => pane.item.objectName === data.view, 5000, data.view)
            verify(shownIn(pane, data.view))
            verify(!shownIn(page, data.other))
            verify(!shownIn(page, "server-channel-body"))
        }
    }
}
