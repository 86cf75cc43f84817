import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Friends

// The friends page as a person meets it: placeholders until the lists
// count, the requests and their answers, the friends with the All / Online
// choice, the row actions, the add sheet and the pull at the top.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: pageComponent; FriendsPage { anchors.fill: parent } }

    TestCase {
        name: "FriendsPage"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            Theme.language = "en"
            Toasts.clear()
            root.width = 900
            root.height = 700
        }

        function open() {
            const page = createTemporaryObject(pageComponent, root, { facade: FriendsTest.newPage() })
            verify(page)
            return page
        }
        function find(page, name) { return findChild(page, name) }

        function test_placeholdersUntilTheListsCount() {
            const page = open()
            verify(find(page, "friends-skeleton").visible)
            FriendsTest.showLists([], [], [])
            wait(0)
            verify(find(page, "friends-skeleton").visible, "empty lists before the sync answered")
            FriendsTest.settleEmpty()
            tryCompare(find(page, "friends-skeleton"), "visible", false)
            verify(find(page, "friends-empty").visible)
            mouseClick(find(page, "friends-empty-add"))
            tryVerify(() => findChild(root.overlay, "add-friend-sheet") !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "add-friend-sheet") === null)
        }

        function test_onlyOutgoingShowsRequestsAndNoFriendsSection() {
            const page = open()
            FriendsTest.showLists([], [], [["o1", "omer"]])
            tryCompare(find(page, "friends-list"), "visible", true)
            verify(find(page, "friends-requests-header").visible)
            compare(findChild(find(page, "friends-requests-header"), "section-label-text").text, "REQUESTS")
            verify(find(page, "friend-request-out-o1") !== null)
            verify(!find(page, "friends-section").visible)
            verify(!find(page, "friends-empty").visible)
            mouseClick(find(page, "friend-cancel-o1"))
            tryCompare(FriendsTest, "calls", ["cancel o1"])
            tryCompare(find(page, "friend-cancel-o1"), "enabled", false)
        }

        function test_acceptTurnsIntoASpinnerUntilItEnds() {
            const page = open()
            FriendsTest.showLists([], [["i1", "ilke"]], [])
            tryVerify(() => find(page, "friend-accept-i1") !== null)
            mouseClick(find(page, "friend-accept-i1"))
            tryCompare(find(page, "friend-accept-i1"), "enabled", false)
            verify(!find(page, "friend-decline-i1").enabled)
            verify(find(page, "friend-accept-spinner-i1").visible)
            mouseClick(find(page, "friend-accept-i1"))
            compare(FriendsTest.calls, ["accept i1"])
            FriendsTest.answer(0)
            tryCompare(find(page, "friend-accept-i1"), "enabled", true)
        }

        function test_aRefusalIsOneFailureToast() {
            const page = open()
            FriendsTest.showLists([], [["i1", "ilke"]], [])
            tryVerify(() => find(page, "friend-decline-i1") !== null)
            mouseClick(find(page, "friend-decline-i1"))
            FriendsTest.answer(0, "PEER_BLOCKED")
            tryCompare(Toasts, "text", "You blocked this person.")
            verify(Toasts.failure)
            compare(Toasts.queued, 0)
        }

        function test_onlineKeepsAwayFriendsAndFollowsPresence() {
            const page = open()
            FriendsTest.showLists([["a", "ana"], ["b", "bora"]], [], [])
            tryVerify(() => find(page, "friend-row-b") !== null)
            compare(find(page, "friend-presence-a").text, "Offline")
            mouseClick(find(page, "friends-filter-online"))
            tryVerify(() => find(page, "friend-row-a") === null && find(page, "friend-row-b") === null)
            verify(find(page, "friends-header").visible)
            verify(find(page, "friends-filter").visible)
            FriendsTest.presence("b", "away")
            tryVerify(() => find(page, "friend-row-b") !== null)
            compare(find(page, "friend-presence-b").text, "Away")
            compare(find(page, "friend-avatar-b").dot, "away")
            mouseClick(find(page, "friends-filter-all"))
            tryVerify(() => find(page, "friend-row-a") !== null)
        }

        function test_rowActionsAndTheUnfriendQuestion() {
            const page = open()
            FriendsTest.showLists([["a", "ana"]], [], [])
            tryVerify(() => find(page, "friend-row-a") !== null)
            const row = find(page, "friend-row-a")
            mouseClick(row, 100, row.height / 2, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "friend-call") !== null)
            verify(findChild(root.overlay, "friend-message") !== null)
            verify(findChild(root.overlay, "friend-video-call") !== null)
            mouseClick(findChild(root.overlay, "friend-video-call"))
            tryCompare(FriendsTest, "placed", ["a video"])

            mouseClick(row, 100, row.height / 2, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "friend-unfriend") !== null)
            mouseClick(findChild(root.overlay, "friend-unfriend"))
            tryVerify(() => findChild(root.overlay, "friends-unfriend-cancel") !== null)
            verify(findChild(root.overlay, "confirm-dialog-panel") !== null)
            mouseClick(findChild(root.overlay, "friends-unfriend-cancel"))
            tryVerify(() => findChild(root.overlay, "friends-unfriend-cancel") === null)
            compare(FriendsTest.calls, [])

            mouseClick(row, 100, row.height / 2, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "friend-unfriend") !== null)
            mouseClick(findChild(root.overlay, "friend-unfriend"))
            tryVerify(() => findChild(root.overlay, "friends-unfriend-confirm") !== null)
            mouseClick(findChild(root.overlay, "friends-unfriend-confirm"))
            tryCompare(FriendsTest, "calls", ["unfriend a"])
        }

        function test_addSheetSendsOncePerEnterAndKeepsARefusal() {
            const page = open()
            FriendsTest.showLists([["a", "ana"]], [], [])
            tryVerify(() => find(page, "friend-row-a") !== null)
            mouseClick(find(page, "friends-add"))
            tryVerify(() => findChild(root.overlay, "add-friend-field") !== null)
            const field = findChild(root.overlay, "add-friend-field")
            tryCompare(field, "activeFocus", true)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(FriendsTest.calls, [])
            field.text = "alice"
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Return)
            compare(FriendsTest.calls, ["send alice"])
            FriendsTest.answer(0, "SELF_FRIEND")
            tryCompare(findChild(root.overlay, "add-friend-error"), "text", "That's you.")
            verify(findChild(root.overlay, "add-friend-sheet") !== null)
            field.text = "bob"
            mouseClick(findChild(root.overlay, "add-friend-send"))
            compare(FriendsTest.calls, ["send alice", "send bob"])
            FriendsTest.answer(1)
            tryVerify(() => findChild(root.overlay, "add-friend-sheet") === null)
        }

        function test_pullAtTheTopRefreshesOnlyWhenCompact_data() {
            return [
                { tag: "compact", width: 400, refreshes: 1 },
                { tag: "medium", width: 900, refreshes: 0 },
            ]
        }
        function test_pullAtTheTopRefreshesOnlyWhenCompact(data) {
            root.width = data.width
            const page = open()
            FriendsTest.showLists([["a", "ana"]], [], [])
            tryVerify(() => find(page, "friend-row-a") !== null)
            const list = find(page, "friends-list")
            const before = FriendsTest.refreshes
            mouseDrag(list, list.width / 2, 20, 0, 300, Qt.LeftButton, Qt.NoModifier, 5)
            tryCompare(FriendsTest, "refreshes", before + data.refreshes)
            if (data.refreshes > 0) {
                tryCompare(find(page, "friends-refreshing"), "visible", true)
                FriendsTest.endRefresh()
                tryCompare(find(page, "friends-refreshing"), "visible", false)
            }
        }
    }
}
