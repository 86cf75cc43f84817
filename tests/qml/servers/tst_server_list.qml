import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The server list page: skeletons, rows with count badges only, taken-down
// rows, the failure bar with "Retry", the empty state, and deleting a
// taken-down server (asked twice).
Item {
    id: root
    width: 420
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        ServerListPage { anchors.fill: parent; facade: ServersTest.list }
    }

    TestCase {
        name: "ServerList"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ServersTest.reset() }
        function cleanup() { Theme.language = "en" }

        function makePage(width) {
            root.width = width || 420
            const page = createTemporaryObject(pageComponent, root)
            tryVerify(() => ServersTest.loads() === 1)
            return page
        }

        function test_loadingShowsThreeSkeletonRowsOnThePageAndSixInTheColumn() {
            let page = makePage(420)
            const skeleton = findChild(page, "server-list-skeleton")
            verify(skeleton.visible)
            compare(skeleton.count, 3)
            page.destroy()
            page = makePage(1000)
            compare(findChild(page, "server-list-skeleton").count, 6)
        }

        function test_rowsShowCountsOnlyAndTheTakenDownRowItsReason() {
            const page = makePage()
            ServersTest.showServers([{ id: "s1", name: "kavru lab" }, { id: "s2", name: "Dots" }],
                                    [{ id: "t1", name: "Gone", reason: "Spam" }], "", 0)
            ServersTest.setMentions({ s1: 4 })
            tryVerify(() => findChild(page, "server-row-t1") !== null)
            const first = findChild(page, "server-row-s1")
            compare(findChild(first, "server-row-badge").visible, true)
            compare(findChild(first, "server-row-badge").count, 4)
            compare(findChild(findChild(page, "server-row-s2"), "server-row-badge").visible, false)
            compare(findChild(first, "squircle-letters").text, "KL")
            const gone = findChild(page, "server-row-t1")
            compare(findChild(gone, "taken-down-line").text, "Taken down by Kavru: Spam")
            compare(findChild(gone, "taken-down-avatar").opacity, 0.4)
            verify(!findChild(page, "server-list-empty").visible)
            mouseClick(first)
            compare(ServersTest.opened(), ["s1"])
            Theme.language = "tr"
            tryCompare(findChild(findChild(page, "server-row-t1"), "taken-down-line"), "text", "Kavru tarafından kapatıldı: Spam")
        }

        function test_aFailureKeepsTheRowsUnderTheRetryBar() {
            const page = makePage()
            ServersTest.showServers([{ id: "s1", name: "Lab" }], [], "-", 503)
            const bar = findChild(page, "server-list-failure")
            tryVerify(() => bar.visible)
            compare(bar.text, "Kavru isn't answering right now. Try again in a moment.")
            verify(findChild(page, "server-row-s1") !== null)
            mouseClick(findChild(bar, "notice-bar-action") || bar)
            tryVerify(() => ServersTest.refreshes() === 1)
        }

        function test_emptyStateOffersJoinAndCreate() {
            const page = makePage(420)
            ServersTest.showServers([], [], "", 0)
            const empty = findChild(page, "server-list-empty")
            tryVerify(() => empty.visible)
            compare(findChild(empty, "empty-state-title").text, "You're not in any servers yet")
            mouseClick(findChild(page, "server-list-join"))
            mouseClick(findChild(page, "server-list-create"))
            compare(ServersTest.pushes(), ["join:", "create"])
        }

        function test_deletingATakenDownServerAsksTwice() {
            const page = makePage(900)
            ServersTest.showServers([], [{ id: "t1", name: "Gone", reason: "Spam" }], "", 0)
            tryVerify(() => findChild(page, "server-row-t1") !== null)
            mouseClick(findChild(page, "server-row-t1"))
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "taken-down-delete")) !== null)
            const panel = findChild(root.overlay, "confirm-dialog-panel")
            verify(panel !== null)
            mouseClick(confirm)
            let second = null
            tryVerify(() => (second = findChild(root.overlay, "confirm-dialog-confirm")) !== null)
            compare(ServersTest.removed(), [])
            mouseClick(second)
            compare(ServersTest.removed(), [])
            const typed = findChild(root.overlay, "confirm-dialog-typed")
            verify(typed !== null)
            mouseClick(typed)
            for (const ch of "Gone") keyClick(ch)
            mouseClick(second)
            tryVerify(() => ServersTest.removed().length === 1 && ServersTest.removed()[0] === "t1")
        }
    }
}
