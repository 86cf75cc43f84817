import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Chat

// The verbs around the chat's rows as a person uses them: reaction chips
// under a bubble, the hover strip with React first and its quick
// reactions, the compact sheet headed by the quick reactions, and a text
// selection across messages copied from a message's menu.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: viewComponent; ChatView { anchors.fill: parent } }
    Component { id: pageComponent; ChatPage { anchors.fill: parent } }

    TestCase {
        name: "ChatRows"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            Toasts.clear()
            ChatScreens.close()
            root.width = 900
        }
        function cleanup() {
            keyClick(Qt.Key_Escape)
            ChatScreens.copyNothing()
        }

        function openView(count, wide) {
            const facade = ChatScreens.open("direct", count, "", wide)
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            return view
        }

        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 3000, name)
            waitForRendering(item)
            return found
        }
        function inOverlay(name) {
            let found = null
            tryVerify(() => (found = findChild(root.overlay, name)) !== null && found.visible, 3000, name)
            return found
        }
        function chipOf(view, key, emoji) { return findChild(shown(view, "message-" + key), "reaction-" + emoji) }

        function test_chipsToggleOwnReactionsThroughTheSends() {
            const view = openView(2, true)
            compare(chipOf(view, "m1", "👍"), null)
            ChatScreens.reactionArrives("m1", "peer", "👍")
            let chip = null
            tryVerify(() => (chip = chipOf(view, "m1", "👍")) !== null && chip.visible)
            compare(chip.modelData.count, 1)
            compare(chip.modelData.mine, false)
            compare(chip.modelData.names, "Ada")

            mouseClick(chip)
            tryCompare(ChatScreens, "reactions", ["m1 👍 on"])
            tryVerify(() => (chip = chipOf(view, "m1", "👍")) !== null && chip.modelData.count === 2)
            verify(chip.modelData.mine)
            compare(chip.modelData.names, "Ada, You")

            mouseClick(chip)
            tryCompare(ChatScreens, "reactions", ["m1 👍 on", "m1 👍 off"])
            tryVerify(() => (chip = chipOf(view, "m1", "👍")) !== null && chip.modelData.count === 1)
            // Only the message that was reacted to carries chips.
            compare(chipOf(view, "m0", "👍"), null)
            // Chips flow side by side under the bubble.
            ChatScreens.reactionArrives("m1", "peer", "😂")
            let laugh = null
            tryVerify(() => (laugh = chipOf(view, "m1", "😂")) !== null && laugh.visible)
            waitForRendering(view)
            chip = chipOf(view, "m1", "👍")
            compare(laugh.mapToItem(view, 0, 0).y, chip.mapToItem(view, 0, 0).y)
            verify(laugh.mapToItem(view, 0, 0).x > chip.mapToItem(view, 0, 0).x)
        }

        function test_theHoverStripReactsFirstAndStaysWhileTheQuickReactionsAreOpen() {
            const view = openView(2, true)
            const row = shown(view, "message-m1")
            const bubble = findChild(row, "message-bubble-m1")
            mouseMove(bubble, 20, 10)
            const strip = shown(row, "row-hover-actions")
            const react = findChild(strip, "message-menu-react")
            verify(react !== null)
            verify(findChild(strip, "message-menu-reply") !== null)
            verify(react.mapToItem(strip, 0, 0).x < findChild(strip, "message-menu-reply").mapToItem(strip, 0, 0).x)
            // A peer's message: the strip sits 24 px in from the end.
            compare(strip.mapToItem(row, 0, 0).x + strip.width, row.width - 24)

            mouseClick(react)
            inOverlay("quick-reaction-😂")
            mouseMove(root, 5, 5)
            wait(0)
            verify(findChild(row, "row-hover-actions") !== null, "held while the popover is open")
            // Found again: the popover follows its message's present choice,
            // and a row that changed meanwhile makes its cells anew.
            const laugh = inOverlay("quick-reaction-😂")
            mouseMove(laugh)
            waitForRendering(laugh)
            mouseClick(inOverlay("quick-reaction-😂"))
            tryCompare(ChatScreens, "reactions", ["m1 😂 on"])
            tryVerify(() => chipOf(view, "m1", "😂") !== null)
            mouseMove(root, 5, 5)
            tryVerify(() => findChild(row, "row-hover-actions") === null)

            // "More" goes on to the picker next to the React glyph; the strip
            // stays until the picker closes.
            mouseMove(bubble, 20, 10)
            mouseClick(findChild(shown(row, "row-hover-actions"), "message-menu-react"))
            mouseClick(inOverlay("quick-reaction-more"))
            inOverlay("emoji-picker")
            mouseMove(root, 5, 5)
            wait(0)
            verify(findChild(row, "row-hover-actions") !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "emoji-picker") === null)
            tryVerify(() => findChild(row, "row-hover-actions") === null)
            compare(ChatScreens.reactions, ["m1 😂 on"])
        }

        // The React popover follows the message's tallies while it is open:
        // a pick applies to the message as it is now, and the popover closes
        // once the message has gone.
        function test_theReactPopoverFollowsItsMessage() {
            failOnWarning(/TypeError|Error:/)
            const view = openView(2, true)
            const row = shown(view, "message-m1")
            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            mouseClick(findChild(shown(row, "row-hover-actions"), "message-menu-react"))
            let laugh = inOverlay("quick-reaction-😂")
            verify(!laugh.selected)
            // One's own 😂 arrives from another device meanwhile.
            ChatScreens.reactionArrives("m1", "me", "😂")
            tryVerify(() => chipOf(view, "m1", "😂") !== null)
            tryVerify(() => (laugh = inOverlay("quick-reaction-😂")).selected)
            mouseClick(laugh)
            tryCompare(ChatScreens, "reactions", ["m1 😂 off"])
            tryVerify(() => findChild(root.overlay, "quick-reactions") === null)
            tryVerify(() => chipOf(view, "m1", "😂") === null)
            mouseMove(root, 5, 5)
            tryVerify(() => findChild(row, "row-hover-actions") === null)

            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            mouseClick(findChild(shown(row, "row-hover-actions"), "message-menu-react"))
            inOverlay("quick-reaction-👍")
            ChatScreens.messageDeleted("m1")
            tryVerify(() => findChild(root.overlay, "quick-reactions") === null)
            compare(ChatScreens.reactions, ["m1 😂 off"])
        }

        // The picker opened from the add chip applies its pick to the
        // message as it is when the pick comes.
        function test_theAddChipsPickerFollowsItsMessage() {
            failOnWarning(/TypeError|Error:/)
            const view = openView(2, true)
            ChatScreens.reactionArrives("m1", "peer", "😂")
            let add = null
            tryVerify(() => (add = findChild(shown(view, "message-m1"), "reaction-add")) !== null && add.visible)
            mouseClick(add)
            const picker = inOverlay("emoji-picker")
            tryVerify(() => picker.facade.entryCount > 0)
            ChatScreens.reactionArrives("m1", "peer", "😮")
            tryVerify(() => chipOf(view, "m1", "😮") !== null)
            const expected = picker.facade.activeText
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "reactions", ["m1 " + expected + " on"])
        }

        function test_aBlockedPeersMessageOffersNoReactionAndSendsNone() {
            const view = openView(2, true)
            ChatScreens.reactionArrives("m1", "me", "👍")
            let chip = null
            tryVerify(() => (chip = chipOf(view, "m1", "👍")) !== null && chip.modelData.mine)
            verify(findChild(shown(view, "message-m1"), "reaction-add").visible)
            ChatScreens.blockPeer(true)
            tryVerify(() => !findChild(view, "message-m1").choice.any)
            const row = shown(view, "message-m1")
            verify(!findChild(row, "reaction-add").visible)
            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            const strip = shown(row, "row-hover-actions")
            compare(findChild(strip, "message-menu-react"), null)
            compare(findChild(strip, "message-menu-reply"), null)
            verify(findChild(strip, "message-menu-copy") !== null)
            // Nothing goes to a blocked peer, not even taking one's own back.
            mouseClick(chipOf(view, "m1", "👍"))
            wait(0)
            compare(ChatScreens.reactions, [])
        }

        function test_aPhotosMenuOffersTheVerbsTheMessageHasWhenItOpens() {
            // The photo's row is made while the peer is blocked: nothing to
            // reply to then; unblocked, the row stays as it was.
            const view = openView(1, true)
            ChatScreens.blockPeer(true)
            tryVerify(() => findChild(view, "chat-blocked-banner") !== null)
            ChatScreens.photoArrives("p1")
            const tile = shown(shown(view, "message-p1"), "attachment-photo")
            ChatScreens.blockPeer(false)
            tryVerify(() => findChild(view, "chat-composer") !== null)
            mouseClick(tile, 20, 20, Qt.RightButton)
            mouseClick(inOverlay("message-menu-reply"))
            tryVerify(() => findChild(view, "reply-bar") !== null)
        }

        function test_theHoverStripsMoreOpensTheMenuWithoutQuickReactions() {
            const view = openView(2, true)
            const row = shown(view, "message-m1")
            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            mouseClick(findChild(shown(row, "row-hover-actions"), "row-hover-overflow"))
            inOverlay("message-menu-reply")
            compare(findChild(root.overlay, "quick-reactions"), null)
        }

        // The route's page is made for a compact window; a window that is
        // not compact (720 px and more, here 740: beside no list) gives it the
        // wide layout with the hover strip, and a narrower one takes it away.
        function test_aChatPageOfAWindowThatIsNotCompactShowsTheHoverStrip_data() {
            return [
                { tag: "740 px", width: 740, wide: true },
                { tag: "720 px", width: 720, wide: true },
                { tag: "719 px", width: 719, wide: false },
            ]
        }
        function test_aChatPageOfAWindowThatIsNotCompactShowsTheHoverStrip(data) {
            root.width = data.width
            const facade = ChatScreens.open("direct", 2, "", false)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            tryCompare(facade, "wide", data.wide)
            const row = shown(page, "message-m1")
            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            if (data.wide) {
                const strip = shown(row, "row-hover-actions")
                verify(findChild(strip, "message-menu-react") !== null)
            } else {
                wait(0)
                compare(findChild(row, "row-hover-actions"), null)
            }
            // The window changes its size class under the open page.
            mouseMove(root, 5, 5)
            root.width = data.wide ? 700 : 760
            tryCompare(facade, "wide", !data.wide)
            mouseMove(findChild(row, "message-bubble-m1"), 20, 10)
            if (data.wide) {
                wait(0)
                compare(findChild(row, "row-hover-actions"), null)
            } else {
                verify(findChild(shown(row, "row-hover-actions"), "message-menu-react") !== null)
            }
        }

        function test_aCompactLongPressShowsTheSheetHeadedByQuickReactions() {
            root.width = 400
            const view = openView(2, false)
            const row = shown(view, "message-m1")
            const bubble = findChild(row, "message-bubble-m1")
            // No hover strip on a compact window.
            mouseMove(bubble, 20, 10)
            wait(0)
            compare(findChild(row, "row-hover-actions"), null)

            mousePress(bubble, 20, 10)
            ChatScreens.advance(Design.longPressMs() + 10)
            const thumbs = inOverlay("quick-reaction-👍")
            mouseRelease(bubble, 20, 10)
            verify(findChild(root.overlay, "message-menu-copy") !== null)
            verify(findChild(row, "message-hover-bar").lit, "lit while the sheet is open")
            mouseClick(thumbs)
            tryCompare(ChatScreens, "reactions", ["m1 👍 on"])
            tryVerify(() => findChild(root.overlay, "quick-reactions") === null)
            tryVerify(() => !findChild(row, "message-hover-bar").lit)
            tryVerify(() => chipOf(view, "m1", "👍") !== null)

            // A secondary click opens the menu at the pointer, without them.
            mouseClick(bubble, 20, 10, Qt.RightButton)
            inOverlay("message-menu-reply")
            compare(findChild(root.overlay, "quick-reactions"), null)
        }

        function test_aSelectionAcrossThreeMessagesIsCopiedFromTheirMenus() {
            const view = openView(4, true)
            const texts = [0, 1, 2].map(i => findChild(shown(view, "message-m" + i), "message-text"))
            mousePress(texts[0], texts[0].positionToRectangle(8).x + 1, 5)
            mouseMove(texts[1], 10, 5, -1, Qt.LeftButton)
            mouseMove(texts[2], texts[2].positionToRectangle(7).x + 1, 5, -1, Qt.LeftButton)
            mouseRelease(texts[2], texts[2].positionToRectangle(7).x + 1, 5)
            compare(texts[1].selectedText, "Message 1")
            compare(texts[0].selectedText, "0")
            verify(texts[2].selectedText.startsWith("Message"))
            // The selected parts in thread order, one line each.
            const expected = "0\nMessage 1\n" + texts[2].selectedText

            for (let i = 0; i < 3; ++i) {
                mouseClick(findChild(view, "message-bubble-m" + i), 20, 10, Qt.RightButton)
                const copy = inOverlay("message-menu-copy-selection")
                verify(findChild(root.overlay, "message-menu-copy") !== null)
                mouseClick(copy)
                tryVerify(() => ChatScreens.clipboard() === expected)
                tryCompare(Toasts, "text", "Text copied")
                tryVerify(() => findChild(root.overlay, "message-menu-copy-selection") === null)
                ChatScreens.copyNothing()
                Toasts.clear()
            }
            // A message outside the selection copies its own text.
            mouseClick(findChild(view, "message-bubble-m3"), 20, 10, Qt.RightButton)
            inOverlay("message-menu-reply")
            compare(findChild(root.overlay, "message-menu-copy-selection"), null)
            mouseClick(findChild(root.overlay, "message-menu-copy"))
            tryVerify(() => ChatScreens.clipboard() === "Message 3")
        }

        // A photo's caption is selected like a message's text: a drag from
        // the message above into it, Ctrl+C, and "Copy" first in the tile's
        // menu.
        function test_aCaptionTakesPartInTheSelection() {
            const view = openView(2, true)
            ChatScreens.photoArrives("p1", "Sunset at the beach")
            const caption = findChild(shown(view, "message-p1"), "attachment-caption")
            tryVerify(() => caption.visible)
            waitForRendering(view)
            const text = findChild(shown(view, "message-m1"), "message-text")
            mousePress(text, text.positionToRectangle(8).x + 1, 5)
            mouseMove(caption, caption.positionToRectangle(3).x + 1, 5, -1, Qt.LeftButton)
            mouseMove(caption, caption.positionToRectangle(6).x, 5, -1, Qt.LeftButton)
            mouseRelease(caption, caption.positionToRectangle(6).x, 5)
            compare(caption.selectedText, "Sunset")
            keyClick(Qt.Key_C, Qt.ControlModifier)
            compare(ChatScreens.clipboard(), "1\nSunset")

            ChatScreens.copyNothing()
            mouseClick(findChild(view, "attachment-photo"), 30, 30, Qt.RightButton)
            const copy = inOverlay("message-menu-copy-selection")
            verify(copy.mapToItem(root, 0, 0).y < inOverlay("message-menu-reply").mapToItem(root, 0, 0).y)
            mouseClick(copy)
            tryVerify(() => ChatScreens.clipboard() === "1\nSunset")
            tryCompare(Toasts, "text", "Text copied")
        }

        function test_aCompactThreadSelectsNothing() {
            root.width = 400
            const view = openView(3, false)
            const texts = [0, 1].map(i => findChild(shown(view, "message-m" + i), "message-text"))
            mousePress(texts[0], 5, 5)
            mouseMove(texts[1], 30, 5, -1, Qt.LeftButton)
            mouseRelease(texts[1], 30, 5)
            compare(texts[0].selectedText, "")
            compare(texts[1].selectedText, "")
        }
    }
}
