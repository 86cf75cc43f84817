import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Conversations

// The conversation list, its row verbs, the header, starting a chat and the
// desktop workspace, driven as a person would: clicks, keys and widths.
Item {
    id: root
    width: 1200
    height: 700
    readonly property Item overlay: T.Overlay.overlay
    readonly property double now: new Date(2026, 2, 14, 12, 0).getTime()

    Component { id: listPage; ConversationListPage { } }
    Component { id: startPage; StartChatPage { anchors.fill: parent } }
    Component { id: newChatPage; NewChatPage { anchors.fill: parent } }
    Component { id: headerComponent; ConversationHeader { width: 600; verbs: ConversationScreens.headerVerbs() } }

    TestCase {
        name: "Conversations"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ConversationScreens.reset()
            Toasts.clear()
            TestFaces.clear()
        }
        function cleanup() { Theme.language = "en" }

        function type(text) {
            for (const c of text) keyClick(c)
        }
        function seed() {
            ConversationScreens.addConversation("c-bob", "bob", "u-bob", -1, 2, root.now - 3600 * 1000)
            ConversationScreens.addConversation("c-group", "Hikers", "", 3, 0, root.now - 2 * 86400 * 1000)
            ConversationScreens.addConversation("c-ann", "ann", "u-ann", -1, 0, 0)
        }
        function page(width) {
            const p = createTemporaryObject(listPage, root, { facade: ConversationScreens.listFacade(), width: width,
                                                              height: 700 })
            return p
        }
        function row(p, id) { return findChild(p, "conversation-row-" + id) }

        function test_compactListShowsRowsWithUnreadAndGroupSizes() {
            seed()
            const p = page(500)
            tryVerify(() => row(p, "c-group") !== null && row(p, "c-bob") !== null)
            compare(row(p, "c-group").subtitle, "3 members")
            compare(row(p, "c-bob").title, "bob")
            verify(findChild(row(p, "c-bob"), "conversation-unread").visible)
            verify(!findChild(row(p, "c-group"), "conversation-unread").visible)
            verify(row(p, "c-bob").parent.y < row(p, "c-group").parent.y, "newest first")
            mouseClick(row(p, "c-bob"))
            compare(ConversationScreens.top(), "/chat/c-bob")
        }

        function test_rowVerbsFollowTheBlockList() {
            seed()
            const p = page(500)
            tryVerify(() => row(p, "c-bob") !== null)
            const keys = (verbs) => verbs.map((v) => v.key)
            compare(keys(row(p, "c-bob").actions), ["row-view-profile", "row-call", "row-block"])
            compare(keys(row(p, "c-group").actions), ["row-group-info"])
            ConversationScreens.block("u-ann")
            tryVerify(() => row(p, "c-ann").actions.length === 2, 5000, JSON.stringify(keys(row(p, "c-ann").actions)))
            compare(keys(row(p, "c-ann").actions), ["row-view-profile", "row-unblock"])
            mouseClick(row(p, "c-bob"), 10, 10, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "row-view-profile") !== null
                            && findChild(root.overlay, "row-view-profile").visible)
            const profile = findChild(root.overlay, "row-view-profile")
            mouseClick(profile)
            tryVerify(() => ConversationScreens.top() === "/users/u-bob")
            compare(ConversationScreens.profiles(), ["u-bob"], "from the list, not from the conversation")
        }

        // The peer's profile opened from the conversation's header (a click
        // on the title, or "View profile" in the title's menu) knows it came
        // from there: its "Message" only goes back to the chat.
        function test_theHeaderOpensThePeersProfileFromTheConversation_data() {
            return [{ tag: "title click", how: "click" }, { tag: "title menu", how: "menu" }]
        }
        function test_theHeaderOpensThePeersProfileFromTheConversation(data) {
            seed()
            const header = createTemporaryObject(headerComponent, root, {
                conversationId: "c-bob", conversationTitle: "bob", peerId: "u-bob" })
            const title = findChild(header, "pane-header-title-door")
            waitForRendering(header)
            if (data.how === "click") {
                mouseClick(title)
            } else {
                mouseClick(title, 10, 10, Qt.RightButton)
                let verb = null
                tryVerify(() => (verb = findChild(root.overlay, "row-view-profile")) !== null && verb.visible)
                waitForRendering(verb)
                mouseClick(verb)
            }
            tryCompare(ConversationScreens, "topLocation", "/users/u-bob")
            compare(ConversationScreens.profiles(), ["u-bob from the conversation"])
        }

        // In the dense column a direct row's hover verbs are "View profile"
        // and "Call" (the destructive "Block" never is one); the page's
        // rows have none.
        function test_hoverVerbsOnlyInTheDenseColumn_data() {
            return [
                { tag: "dense column", width: 1000, keys: ["row-view-profile", "row-call"], strip: true },
                { tag: "page", width: 500, keys: [], strip: false },
            ]
        }
        function test_hoverVerbsOnlyInTheDenseColumn(data) {
            seed()
            const p = page(data.width)
            let bob = null
            tryVerify(() => (bob = row(p, "c-bob")) !== null && bob.visible && bob.width > 0)
            waitForRendering(p)
            compare(bob.hoverActions.map((v) => v.key), data.keys)
            mouseMove(bob, bob.width / 2, bob.height / 2)
            tryCompare(bob, "showsHoverStrip", data.strip)
        }

        function test_anEmptyTableWithoutNetworkIsAnError() {
            ConversationScreens.goOffline()
            const p = page(500)
            tryVerify(() => findChild(p, "conversation-list-error").visible)
            verify(findChild(p, "conversation-list-retry").visible)
        }

        function test_noConversationsOffersToStartOne_data() {
            return [
                { tag: "en", language: "en", title: "No conversations yet", body: "Start one with someone's username.",
                  start: "Start a chat" },
                { tag: "tr", language: "tr", title: "Henüz sohbet yok", body: "Birinin kullanıcı adıyla bir sohbet başlat.",
                  start: "Sohbet başlat" },
            ]
        }
        function test_noConversationsOffersToStartOne(data) {
            Theme.language = data.language
            const p = page(500)
            const empty = findChild(p, "conversation-list-empty")
            tryVerify(() => empty.visible)
            verify(findChild(p, "conversation-list-start").visible)
            compare(empty.title, data.title)
            compare(empty.body, data.body)
            compare(findChild(p, "conversation-list-start").text, data.start)
        }

        // While nothing is stored and the service has not answered, the list
        // shows placeholder rows: 3 on the page, 6 in the dense column.
        function test_theListLoadsWithPlaceholderRows_data() {
            return [{ tag: "page", width: 500, count: 3 }, { tag: "dense column", width: 1000, count: 6 }]
        }
        function test_theListLoadsWithPlaceholderRows(data) {
            ConversationScreens.holdPulls()
            const p = page(data.width)
            let skeleton = null
            tryVerify(() => (skeleton = findChild(p, "conversation-list-skeleton")) !== null && skeleton.visible)
            compare(skeleton.count, data.count)
            compare(skeleton.dense, data.width >= 1000)
        }

        // Pulling the page's list down past 64 px asks the service again;
        // the dense column of the workspace does not pull.
        function test_thePagePullsToRefreshAndTheColumnDoesNot_data() {
            return [{ tag: "page", width: 500, pulls: true }, { tag: "dense column", width: 1000, pulls: false }]
        }
        function test_thePagePullsToRefreshAndTheColumnDoesNot(data) {
            seed()
            const p = page(data.width)
            tryVerify(() => row(p, "c-ann") !== null && row(p, "c-ann").visible)
            tryVerify(() => ConversationScreens.listCalls() > 0)
            wait(50)
            const before = ConversationScreens.listCalls()
            const list = findChild(p, "conversation-list")
            mouseDrag(list, list.width / 2, 30, 0, 300)
            if (data.pulls) {
                tryVerify(() => ConversationScreens.listCalls() > before)
            } else {
                wait(100)
                compare(ConversationScreens.listCalls(), before)
            }
        }

        function test_deviceBannerDismisses() {
            seed()
            ConversationScreens.showDeviceBanner()
            const p = page(500)
            tryVerify(() => findChild(p, "device-added-banner").visible)
            findChild(p, "conversation-list-view").facade.reviewDevices(true)
            tryVerify(() => !findChild(p, "device-added-banner").visible)
            compare(ConversationScreens.settingsAsks, ["devices /settings/devices"])
            compare(ConversationScreens.top(), "/settings/devices")
        }

        function test_startChatByKeys() {
            const p = createTemporaryObject(startPage, root, { facade: ConversationScreens.startChatFacade() })
            const field = findChild(p, "start-chat-field")
            mouseClick(field)
            tryVerify(() => field.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(findChild(p, "start-chat-error"), "text", "Enter a username.")
            type("nobody")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(p, "start-chat-error"), "text", "No user with that username.")
            field.text = ""
            type("helper")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(p, "start-chat-error"), "text", "Bots can't be in direct chats or groups.")
            field.text = ""
            type("Bob")
            keyClick(Qt.Key_Return)
            tryVerify(() => ConversationScreens.top() === "/chat/new/u-bob", 5000,
                      ConversationScreens.top() + " " + field.text + " " + findChild(p, "start-chat-error").text)
        }

        function test_workspaceSelectionAtEachWidth() {
            seed()
            const wide = page(1000)
            tryVerify(() => findChild(wide, "chat-workspace") !== null)
            const workspace = findChild(wide, "chat-workspace")
            compare(workspace.layout, "docked")
            verify(findChild(workspace, "chat-workspace-pick").visible)
            tryVerify(() => row(workspace, "c-group") !== null)
            compare(findChild(workspace, "chat-workspace-column").width, 280)
            mouseClick(row(workspace, "c-group"))
            compare(ConversationScreens.selectedId(), "c-group")
            tryVerify(() => ConversationScreens.showsConversation("c-group"))
            // The pane's view is made with its facade.
            tryVerify(() => findChild(workspace, "placeholder-pane-chat") !== null)
            compare(findChild(workspace, "placeholder-pane-chat").facade.title, "Hikers")
            const header = findChild(workspace, "conversation-header")
            compare(header.title, "Hikers")
            compare(header.height, 48)
            mouseClick(findChild(header, "chat-group-info"))
            tryVerify(() => findChild(workspace, "group-info-c-group").visible)
            tryVerify(() => findChild(workspace, "placeholder-pane-group-info") !== null)
            // Another selection gets its own pane.
            mouseClick(row(workspace, "c-bob"))
            tryVerify(() => findChild(workspace, "placeholder-pane-chat") !== null
                            && findChild(workspace, "placeholder-pane-chat").facade.title === "bob")
            mouseClick(row(workspace, "c-group"))
            tryVerify(() => findChild(workspace, "placeholder-pane-chat") !== null
                            && findChild(workspace, "placeholder-pane-chat").facade.title === "Hikers")

            wide.width = 800
            compare(workspace.layout, "split")
            verify(findChild(workspace, "chat-workspace-column").visible)
            compare(ConversationScreens.selectedId(), "c-group")

            wide.width = 760 - 1
            compare(workspace.layout, "single")
            verify(!findChild(workspace, "chat-workspace-column").visible, "the conversation alone")
            const back = findChild(workspace, "chat-workspace-back")
            tryVerify(() => back.visible && back.width > 0)
            waitForRendering(wide)
            mouseClick(back)
            tryVerify(() => ConversationScreens.selectedId() === "")
            tryVerify(() => findChild(workspace, "chat-workspace-column").visible)

            wide.width = 700
            tryVerify(() => row(wide, "c-bob") !== null && row(wide, "c-bob").visible)
            mouseClick(row(wide, "c-bob"))
            compare(ConversationScreens.top(), "/chat/c-bob")
        }

        // A group's info pane (240 wide) sits beside the conversation when
        // docked; split and single lay it over the conversation's right
        // edge, which keeps its whole width.
        function test_theInfoPaneTakesRoomOnlyWhenDocked_data() {
            return [
                { tag: "docked 1000", width: 1000, layout: "docked", contentX: 280, contentWidth: 480 },
                { tag: "split 800", width: 800, layout: "split", contentX: 280, contentWidth: 520 },
                { tag: "single 759", width: 759, layout: "single", contentX: 0, contentWidth: 759 },
            ]
        }
        function test_theInfoPaneTakesRoomOnlyWhenDocked(data) {
            seed()
            const p = page(1000)
            const workspace = findChild(p, "chat-workspace")
            tryVerify(() => row(workspace, "c-group") !== null)
            mouseClick(row(workspace, "c-group"))
            tryVerify(() => ConversationScreens.showsConversation("c-group"))
            mouseClick(findChild(findChild(workspace, "conversation-header"), "chat-group-info"))
            let info = null
            tryVerify(() => (info = findChild(workspace, "group-info-c-group")) !== null && info.visible)
            p.width = data.width
            compare(workspace.layout, data.layout)
            const content = findChild(workspace, "chat-workspace-content")
            compare(content.x, data.contentX)
            compare(content.width, data.contentWidth)
            verify(info.visible)
            compare(info.width, 240)
            compare(info.mapToItem(workspace, 0, 0).x, data.width - 240, "at the right edge")
        }

        // "Group info" in the title's menu opens the info pane, and does
        // nothing while it is already open (it does not close it).
        function test_theTitleMenusGroupInfoOnlyOpensThePane() {
            seed()
            const p = page(1000)
            const workspace = findChild(p, "chat-workspace")
            tryVerify(() => row(workspace, "c-group") !== null)
            mouseClick(row(workspace, "c-group"))
            tryVerify(() => ConversationScreens.showsConversation("c-group"))
            const header = findChild(workspace, "conversation-header")
            const chooseGroupInfo = function() {
                mouseClick(findChild(header, "pane-header-title"), 10, 10, Qt.RightButton)
                let verb = null
                tryVerify(() => (verb = findChild(root.overlay, "row-group-info")) !== null && verb.visible)
                waitForRendering(verb)
                mouseClick(verb)
                tryVerify(() => findChild(root.overlay, "row-group-info") === null)
            }
            chooseGroupInfo()
            let info = null
            tryVerify(() => (info = findChild(workspace, "group-info-c-group")) !== null && info.visible)
            chooseGroupInfo()
            wait(50)
            verify(info.visible, "still open")
            compare(findChild(header, "chat-group-info").active, true)
        }

        // A chat that cannot be started says why in a failure toast and
        // leaves the page: back to the page below, or home when none is.
        function test_aNewChatThatFailsSaysSoAndLeaves_data() {
            return [
                { tag: "a page below", stack: ["/home", "/chat/start", "/chat/new/u-x"], after: ["/home", "/chat/start"] },
                { tag: "nothing below", stack: ["/chat/new/u-x"], after: ["/home"] },
            ]
        }
        function test_aNewChatThatFailsSaysSoAndLeaves(data) {
            Toasts.clear()
            ConversationScreens.stackIs(data.stack)
            createTemporaryObject(newChatPage, root, { facade: ConversationScreens.failingNewChatFacade("u-x") })
            tryCompare(Toasts, "text", "Couldn't start the chat.")
            verify(Toasts.failure)
            compare(ConversationScreens.stack(), data.after)
            Toasts.clear()
        }

        // On a wide window the new-chat step is a dialog: when the chat
        // cannot be started it closes and a failure toast says why.
        function test_aNewChatDialogThatFailsClosesWithAToast() {
            seed()
            const wide = page(1000)
            const workspace = findChild(wide, "chat-workspace")
            tryVerify(() => row(workspace, "c-bob") !== null)
            Toasts.clear()
            ConversationMenus.showNewChat(workspace, workspace.facade.flows, "u-x")
            tryCompare(Toasts, "text", "Couldn't start the chat.")
            verify(Toasts.failure)
            tryVerify(() => findChild(root.overlay, "new-chat-body") === null)
            compare(ConversationScreens.stack(), ["/home"])
            Toasts.clear()
        }

        // The info flag set on a direct conversation shows no pane; it
        // applies to the next group selected.
        function test_aDirectConversationHasNoInfoPane() {
            seed()
            const wide = page(1000)
            const workspace = findChild(wide, "chat-workspace")
            tryVerify(() => row(workspace, "c-bob") !== null)
            mouseClick(row(workspace, "c-bob"))
            tryVerify(() => ConversationScreens.showsConversation("c-bob"))
            workspace.facade.toggleInfo()
            wait(50)
            const info = findChild(workspace, "group-info-c-bob")
            verify(info === null || !info.visible)
            compare(findChild(workspace, "chat-workspace-content").width, 1000 - 280)
            mouseClick(row(workspace, "c-group"))
            tryVerify(() => findChild(workspace, "group-info-c-group") !== null
                            && findChild(workspace, "group-info-c-group").visible)
        }

        function test_newChatOnAWideWindowIsADialog() {
            seed()
            const wide = page(1000)
            const workspace = findChild(wide, "chat-workspace")
            tryVerify(() => row(workspace, "c-bob") !== null)
            mouseClick(findChild(workspace, "new-conversation"))
            tryVerify(() => findChild(root.overlay, "new-chat") !== null)
            mouseClick(findChild(root.overlay, "new-chat"))
            let field = null
            tryVerify(() => (field = findChild(root.overlay, "start-chat-field")) !== null && field.visible)
            mouseClick(field)
            tryVerify(() => field.activeFocus)
            type("nobody")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(root.overlay, "start-chat-error"), "text", "No user with that username.")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "start-chat-field") === null)
        }

        function test_aSelectionNotListedYetShowsThePlainPane() {
            seed()
            const wide = page(1000)
            const workspace = findChild(wide, "chat-workspace")
            tryVerify(() => row(workspace, "c-bob") !== null)
            ConversationScreens.select("c-new")
            tryVerify(() => findChild(workspace, "chat-workspace-ground").visible)
            verify(!findChild(workspace, "chat-workspace-pick").visible)
        }

        // Frames cannot be encrypted on this build: a call from the header or
        // from a row's menu is refused with a failure toast, in either language.
        function test_aCallIsRefusedWithAToastWhereverItIsPlaced() {
            seed()
            const cases = [
                { language: "en", line: "This device can't encrypt calls. Update Kavru to call." },
                { language: "tr", line: "Bu cihaz aramaları şifreleyemiyor. Arama yapmak için Kavru'yu güncelle." },
            ]
            for (const c of cases) {
                Theme.language = c.language
                const header = createTemporaryObject(headerComponent, root, {
                    conversationId: "c-bob", conversationTitle: "bob", peerId: "u-bob" })
                waitForRendering(header)
                for (const key of ["chat-call", "chat-video-call"]) {
                    Toasts.clear()
                    mouseClick(findChild(header, key))
                    tryCompare(Toasts, "text", c.line, 5000, c.language + " " + key)
                    verify(Toasts.failure)
                }
                header.destroy()

                Toasts.clear()
                const p = page(500)
                tryVerify(() => row(p, "c-bob") !== null)
                mouseClick(row(p, "c-bob"), 10, 10, Qt.RightButton)
                let call = null
                tryVerify(() => (call = findChild(root.overlay, "row-call")) !== null && call.visible)
                mouseClick(call)
                tryCompare(Toasts, "text", c.line, 5000, c.language + " row-call")
                verify(Toasts.failure)
                compare(ConversationScreens.top(), "/home", "no call screen opens")
                p.destroy()
                wait(0)
            }
        }

        // With the list in its error state a selection it cannot show reads
        // "Pick a conversation.", not the plain pane that waits for the row.
        function test_aSelectionUnderAFailedListAsksToPickOne() {
            ConversationScreens.goOffline()
            const wide = page(1000)
            const workspace = findChild(wide, "chat-workspace")
            tryVerify(() => findChild(wide, "conversation-list-error") !== null
                            && findChild(wide, "conversation-list-error").visible)
            ConversationScreens.select("c-new")
            const pick = findChild(workspace, "chat-workspace-pick")
            tryVerify(() => pick.visible)
            compare(pick.text, "Pick a conversation.")
            verify(!findChild(workspace, "chat-workspace-ground").visible)
        }

        // A peer known as a deleted account: the header reads "Deleted
        // account" and offers no calls; the row offers only the profile.
        function test_aDeletedPeersHeaderAndRow() {
            seed()
            TestFaces.setDeleted("u-bob")
            const header = createTemporaryObject(headerComponent, root, {
                conversationId: "c-bob", conversationTitle: "bob", peerId: "u-bob" })
            tryCompare(header, "title", "Deleted account")
            verify(!findChild(header, "chat-call").visible)
            verify(!findChild(header, "chat-video-call").visible)
            const p = page(500)
            tryVerify(() => row(p, "c-bob") !== null)
            compare(row(p, "c-bob").actions.map((v) => v.key), ["row-view-profile"])
        }

        // Blocking from a conversation's row asks under the peer's name, else
        // "@" and their username, else the short label of their id.
        function test_theBlockQuestionNamesThePeer_data() {
            return [
                { tag: "known name", name: "Bob Stone", handle: "bob", title: "Block Bob Stone?" },
                { tag: "username only", name: "", handle: "bob", title: "Block @bob?" },
                { tag: "neither", name: "", handle: "", title: "Block user u-bob?" },
            ]
        }
        function test_theBlockQuestionNamesThePeer(data) {
            seed()
            TestFaces.setPerson("u-bob", data.name, data.handle)
            const p = page(500)
            tryVerify(() => row(p, "c-bob") !== null)
            mouseClick(row(p, "c-bob"), 10, 10, Qt.RightButton)
            let block = null
            tryVerify(() => (block = findChild(root.overlay, "row-block")) !== null && block.visible)
            waitForRendering(block)
            mouseClick(block)
            let title = null
            tryVerify(() => (title = findChild(root.overlay, "confirm-dialog-title")) !== null && title.visible)
            compare(title.text, data.title)
            keyClick(Qt.Key_Escape)
        }

        function test_headerCallsHideForBlockedPeersAndHeightsFollowTheKind() {
            seed()
            const direct = createTemporaryObject(headerComponent, root, {
                conversationId: "c-hdr", conversationTitle: "hdr", peerId: "u-hdr" })
            compare(direct.height, 64)
            verify(findChild(direct, "chat-call").visible)
            verify(findChild(direct, "chat-video-call").visible)
            compare(findChild(direct, "chat-call").label, "This device can't encrypt calls. Update Kavru to call.")
            ConversationScreens.block("u-hdr")
            tryVerify(() => !findChild(direct, "chat-call").visible)
            verify(!findChild(direct, "chat-video-call").visible)

            const group = createTemporaryObject(headerComponent, root, {
                conversationId: "c-group", conversationTitle: "Hikers", isGroup: true })
            compare(group.height, 56)
            compare(group.subtitle, "")
            group.memberCount = 1
            compare(group.height, 64)
            compare(group.subtitle, "1 members")
            group.dense = true
            compare(group.height, 48)
            Theme.language = "tr"
            tryCompare(group, "subtitle", "1 üye")
        }
    }
}
