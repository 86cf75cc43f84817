import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Chat

// A photo or video in the thread as a person uses it: a click or the
// tile's activation key (Enter, Space) opens its viewer with the file and
// the photo's own shape; the tile's menu opens from a right click, Shift+F10
// or the menu key, and its "Open" opens the viewer too. The keyboard reaches
// the tile from the composer.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: viewComponent; ChatView { anchors.fill: parent } }
    Component { id: pageComponent; ChatPage { anchors.fill: parent } }

    TestCase {
        name: "ChatAttachments"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            Toasts.clear()
            ChatScreens.close()
        }
        function cleanup() {
            // A menu left open would take the next test's clicks.
            keyClick(Qt.Key_Escape)
        }

        // A chat whose newest message is the peer's attachment, stored on
        // this device.
        function openWith(fields) {
            const facade = ChatScreens.open("direct", 1)
            const file = ChatScreens.samplePicture()
            const attachment = Object.assign({ id: "a1", stored: file }, fields)
            ChatScreens.attachmentArrives(attachment)
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            return { view: view, file: file }
        }

        function tileOf(view, name) {
            let row = null
            tryVerify(() => (row = findChild(view, "message-a1")) !== null)
            let tile = null
            tryVerify(() => (tile = findChild(row, name)) !== null && tile.visible && tile.width > 0)
            waitForRendering(view)
            return tile
        }

        // An own upload waiting behind another shows "1 ahead" over its
        // tile; a click on that chip cancels this upload, not the one ahead.
        function test_aQueuedUploadsChipCancelsIt() {
            const facade = ChatScreens.open("direct", 1)
            ChatScreens.attachmentArrives({ id: "u1", mine: true, status: 0, uploaded: false, minutesAgo: 1 })
            ChatScreens.attachmentArrives({ id: "a1", mine: true, status: 0, uploaded: false, minutesAgo: 0 })
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const chip = tileOf(view, "attachment-queue-position")
            compare(chip.children[0].children[0].text, "1 ahead")
            mouseClick(chip)
            tryCompare(ChatScreens, "cancels", ["a1"])
        }

        function press(tile, how) {
            if (how === "click") {
                mouseClick(tile)
                return
            }
            tile.forceActiveFocus(Qt.TabFocusReason)
            verify(tile.activeFocus)
            if (how === "Return") keyClick(Qt.Key_Return)
            else if (how === "Enter") keyClick(Qt.Key_Enter)
            else if (how === "Space") keyClick(Qt.Key_Space)
            else if (how === "Shift+F10") keyClick(Qt.Key_F10, Qt.ShiftModifier)
            else if (how === "Menu") keyClick(Qt.Key_Menu)
        }

        function test_aTileOpensItsViewer_data() {
            return [
                { tag: "photo, click", fields: { filename: "beach.jpg" }, how: "click",
                  opened: "photo beach.jpg 1.33333" },
                { tag: "photo, Return", fields: { filename: "beach.jpg" }, how: "Return",
                  opened: "photo beach.jpg 1.33333" },
                { tag: "photo, Space", fields: { filename: "beach.jpg" }, how: "Space",
                  opened: "photo beach.jpg 1.33333" },
                // The viewer keeps a panorama's shape; the tile shows it at its limit.
                { tag: "panorama", fields: { filename: "ridge.jpg", width: 4000, height: 1000 }, how: "Enter",
                  opened: "photo ridge.jpg 4" },
                // Unknown sides: no ratio, so no hero flight.
                { tag: "no dimensions", fields: { filename: "old.jpg", width: 0, height: 0 }, how: "click",
                  opened: "photo old.jpg none" },
                { tag: "video, click", fields: { kind: "video", filename: "clip.mp4" }, how: "click",
                  opened: "video clip.mp4" },
                { tag: "video, Return", fields: { kind: "video", filename: "clip.mp4" }, how: "Return",
                  opened: "video clip.mp4" },
            ]
        }
        function test_aTileOpensItsViewer(data) {
            const chat = openWith(data.fields)
            const tile = tileOf(chat.view, "attachment-photo")
            compare(ChatScreens.viewersOpened, [])
            press(tile, data.how)
            tryCompare(ChatScreens, "viewersOpened", [data.opened])
            compare(ChatScreens.viewedFiles, [chat.file])
        }

        function test_theTileMenuOpensFromTheKeyboardAsFromARightClick_data() {
            return [
                { tag: "right click", how: "right" },
                { tag: "Shift+F10", how: "Shift+F10" },
                { tag: "menu key", how: "Menu" },
            ]
        }
        function test_theTileMenuOpensFromTheKeyboardAsFromARightClick(data) {
            const chat = openWith({ filename: "beach.jpg" })
            const tile = tileOf(chat.view, "attachment-photo")
            if (data.how === "right")
                mouseClick(tile, tile.width / 2, tile.height / 2, Qt.RightButton)
            else
                press(tile, data.how)
            let open = null
            tryVerify(() => (open = findChild(root.overlay, "attachment-open")) !== null && open.visible)
            // The tile's own verbs, then the message's.
            verify(findChild(root.overlay, "attachment-save-as") !== null)
            verify(findChild(root.overlay, "message-menu-reply") !== null)
            compare(ChatScreens.viewersOpened, [])
            mouseClick(open)
            tryCompare(ChatScreens, "viewersOpened", ["photo beach.jpg 1.33333"])
        }

        // Tab leaves the composer for the next control (past the last one,
        // the page's first: the back button), Shift+Tab comes back, then
        // goes on through the attach button to the photo, and Enter opens it.
        function test_theKeyboardGoesFromTheComposerToThePhoto() {
            const facade = ChatScreens.open("direct", 1)
            const file = ChatScreens.samplePicture()
            ChatScreens.attachmentArrives({ id: "a1", stored: file, filename: "beach.jpg" })
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const tile = tileOf(page, "attachment-photo")
            const field = findChild(page, "composer-field")
            const back = findChild(findChild(page, "conversation-header"), "chat-back")
            field.forceActiveFocus()
            keyClick("a")
            keyClick(Qt.Key_Tab)
            verify(back.activeFocus, "Tab left the composer for the back button")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(field.activeFocus, "Shift+Tab came back to the composer")
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(findChild(page, "attach-button").activeFocus)
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(tile.activeFocus, "the photo in the thread is next")
            verify(findChild(tile, "attachment-focus-ring").visible)
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "viewersOpened", ["photo beach.jpg 1.33333"])
            compare(field.text, "a", "no tab went into the message")
        }

        // Several photos among many messages, after a scroll that left the
        // list's rows made in no particular order: Shift+Tab from the
        // composer reaches the newest photo, then each older one, each
        // brought into view; Tab comes back down and then to the composer.
        function test_theKeyboardGoesThroughThePhotosInTheOrderTheyStand() {
            const facade = ChatScreens.open("direct", 40)
            const file = ChatScreens.samplePicture()
            const photos = [{ id: "p1", minutesAgo: 35 }, { id: "p2", minutesAgo: 24 },
                            { id: "p3", minutesAgo: 12 }, { id: "p4", minutesAgo: 3 }]
            for (const p of photos)
                ChatScreens.attachmentArrives({ id: p.id, stored: file, filename: p.id + ".jpg",
                                                minutesAgo: p.minutesAgo })
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const thread = findChild(view, "chat-thread")
            tryVerify(() => findChild(view, "message-p4") !== null)
            thread.positionViewAtEnd()
            waitForRendering(view)
            tryVerify(() => findChild(view, "message-p1") !== null)
            thread.positionViewAtBeginning()
            waitForRendering(view)

            const field = findChild(view, "composer-field")
            const attach = findChild(view, "attach-button")
            const tileFocused = function(id) {
                const row = findChild(thread, "message-" + id)
                const tile = row ? findChild(row, "attachment-photo") : null
                if (!tile || !tile.activeFocus)
                    return false
                const at = tile.mapToItem(thread, 0, 0)
                return at.y >= -1 && at.y + tile.height <= thread.height + 1
            }
            field.forceActiveFocus()
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(attach.activeFocus, "the attach button comes before the field")
            for (const id of ["p4", "p3", "p2", "p1"]) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                waitForRendering(view)
                verify(tileFocused(id), "Shift+Tab reached " + id + " in view")
            }
            for (const id of ["p2", "p3", "p4"]) {
                keyClick(Qt.Key_Tab)
                waitForRendering(view)
                verify(tileFocused(id), "Tab reached " + id + " in view")
            }
            keyClick(Qt.Key_Tab)
            verify(attach.activeFocus, "past the newest photo the composer comes")
        }
    }
}
