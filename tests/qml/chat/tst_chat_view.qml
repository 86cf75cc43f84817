import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Chat

// The chat thread as a person uses it: sending with Enter, replying from a
// message's menu, editing the last message with ArrowUp, the jump back to
// the latest message, and a quote whose message is not on this device.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay
    // Escapes that the chat left to what encloses it.
    property int escapesPassedOn: 0
    Keys.onEscapePressed: root.escapesPassedOn += 1

    Component { id: viewComponent; ChatView { anchors.fill: parent } }
    Component { id: pageComponent; ChatPage { anchors.fill: parent } }

    TestCase {
        name: "ChatView"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        // The previous test's view is gone by now: its chat may close.
        function init() {
            Toasts.clear()
            ChatScreens.close()
        }
        function cleanup() { Theme.language = "en" }

        function openView(kind, count, quoteOf) {
            const facade = ChatScreens.open(kind, count, quoteOf || "")
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            return view
        }

        function field(view) { return findChild(view, "composer-field") }

        // A row's part once the list has built and drawn it.
        function shown(view, name) {
            let found = null
            tryVerify(() => (found = findChild(view, name)) !== null && found.visible)
            waitForRendering(view)
            return found
        }

        function type(view, text) {
            const f = field(view)
            f.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // A mouse click on the thread leaves the composer its focus; a
        // finger tap takes it (the on-screen keyboard closes), a finger held
        // for 500 ms on the design clock does not.
        function test_aFingerTapOnTheThreadPutsTheKeyboardAway() {
            const view = openView("direct", 3)
            shown(view, "message-m1")
            const thread = findChild(view, "chat-thread")
            field(view).forceActiveFocus()
            mouseClick(thread, 60, 40)
            verify(field(view).activeFocus, "a mouse click keeps the composer's focus")

            const touch = touchEvent(thread)
            touch.press(0, thread, 60, 40).commit()
            ChatScreens.advance(500)
            touch.release(0, thread, 60, 40).commit()
            wait(0)
            verify(field(view).activeFocus, "a long press keeps it")

            touch.press(0, thread, 60, 40).commit()
            touch.release(0, thread, 60, 40).commit()
            tryVerify(() => !field(view).activeFocus)

            // A finger drag over the thread, as soon as it passes 18 px.
            field(view).forceActiveFocus()
            touch.press(0, thread, 60, 40).commit()
            touch.move(0, thread, 60, 55).commit()
            verify(field(view).activeFocus)
            touch.move(0, thread, 60, 80).commit()
            tryVerify(() => !field(view).activeFocus)
            touch.release(0, thread, 60, 80).commit()
        }

        function test_enterSendsAndTheThreadShowsTheMessage() {
            const view = openView("direct", 2)
            shown(view, "message-m1")
            compare(findChild(view, "composer-placeholder").text, "Message Ada")
            type(view, "hi")
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", ["hi"])
            compare(field(view).text, "")
            tryVerify(() => findChild(view, "message-sent1") !== null)
        }

        // With 500 messages waiting to go out the chat's composer is dimmed
        // and takes no sends; at 499 it is open again and Enter sends.
        function test_aFullOutboxDisablesTheComposerUntilItDrains() {
            const view = openView("direct", 1)
            const composer = findChild(view, "chat-composer")
            const box = findChild(view, "composer-box")
            const send = findChild(view, "composer-send")
            type(view, "later")
            verify(composer.enabled)
            ChatScreens.outboxHolds(500)
            tryCompare(view.facade.composer, "outboxFull", true)
            compare(composer.enabled, false)
            compare(box.opacity, 0.45)
            verify(!send.active)
            keyClick(Qt.Key_Return)
            mouseClick(send)
            compare(ChatScreens.sent, [])
            compare(view.facade.composer.controller.text, "later", "the draft stays")

            ChatScreens.outboxHolds(499)
            tryCompare(composer, "enabled", true)
            compare(box.opacity, 1)
            verify(send.active)
            field(view).forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", ["later"])
        }

        // The bar above the composer names whom the reply answers ("You"
        // for the user's own message) and the quote on one line: a photo's
        // kind word before its caption, line breaks and runs of spaces
        // flattened. Its close button cancels the reply.
        function test_replyFromTheMenuQuotesTheMessage_data() {
            return [
                { tag: "peer's message", target: "m1", language: "en", author: "Replying to Ada",
                  line: "Message 1", close: "Cancel reply" },
                { tag: "own message", target: "sent1", own: true, language: "en", author: "Replying to You",
                  line: "mine", close: "Cancel reply" },
                { tag: "own message, Turkish", target: "sent1", own: true, language: "tr", author: "Yanıt: Sen",
                  line: "mine", close: "Yanıtı iptal et" },
                { tag: "photo with a caption", target: "p1", photo: "two\n   words ", language: "en",
                  author: "Replying to Ada", line: "Photo · two words", close: "Cancel reply" },
                { tag: "photo without one", target: "p1", photo: "", language: "tr", author: "Yanıt: Ada",
                  line: "Fotoğraf", close: "Yanıtı iptal et" },
            ]
        }
        function test_replyFromTheMenuQuotesTheMessage(data) {
            const view = openView("direct", 2)
            if (data.own) {
                type(view, "mine")
                keyClick(Qt.Key_Return)
                tryCompare(ChatScreens, "sent", ["mine"])
            }
            if (data.photo !== undefined)
                ChatScreens.photoArrives(data.target, data.photo)
            Theme.language = data.language
            const target = data.photo !== undefined ? shown(shown(view, "message-" + data.target), "attachment-photo")
                                                     : shown(view, "message-bubble-" + data.target)
            mouseClick(target, 20, 10, Qt.RightButton)
            let reply = null
            tryVerify(() => (reply = findChild(root.overlay, "message-menu-reply")) !== null)
            mouseClick(reply)
            let bar = null
            tryVerify(() => (bar = findChild(view, "reply-bar")) !== null)
            compare(findChild(bar, "reply-bar-author").text, data.author)
            compare(findChild(bar, "reply-bar-line").text, data.line)
            compare(findChild(bar, "composer-bar-close").hoverLabel, data.close)
            Theme.language = "en"
            type(view, "yes")
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", data.own ? ["mine", "yes"] : ["yes"])
            compare(ChatScreens.lastReplyTo, data.target)
            tryCompare(view.facade, "replyQuote", undefined)
            compare(findChild(view, "reply-bar"), null)
        }

        function test_theReplyBarsCloseButtonCancelsTheReply() {
            const view = openView("direct", 2)
            mouseClick(shown(view, "message-bubble-m1"), 10, 10, Qt.RightButton)
            let reply = null
            tryVerify(() => (reply = findChild(root.overlay, "message-menu-reply")) !== null)
            mouseClick(reply)
            let bar = null
            tryVerify(() => (bar = findChild(view, "reply-bar")) !== null)
            mouseClick(shown(bar, "composer-bar-close"))
            tryCompare(view.facade, "replyQuote", undefined)
            tryVerify(() => findChild(view, "reply-bar") === null)
            type(view, "plain")
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", ["plain"])
            compare(ChatScreens.lastReplyTo, "")
        }

        function test_arrowUpEditsTheLastOwnMessage() {
            const view = openView("direct", 1)
            type(view, "first")
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(view, "message-sent1") !== null)
            field(view).forceActiveFocus()
            keyClick(Qt.Key_Up)
            tryVerify(() => findChild(view, "editing-bar") !== null)
            compare(field(view).text, "first")
            keyClick(Qt.Key_End)
            type(view, "!")
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "edits", ["first!"])
            tryCompare(view.facade.composer, "editing", false)
        }

        // Escape ends an open edit and is taken; with nothing to end it goes
        // on to whatever encloses the chat (a pane or a popover to close).
        function test_escapeEndsAnEditElseGoesOn() {
            const view = openView("direct", 1)
            root.escapesPassedOn = 0
            type(view, "first")
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(view, "message-sent1") !== null)
            field(view).forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(root.escapesPassedOn, 1, "no edit open: the key goes on")

            keyClick(Qt.Key_Up)
            tryCompare(view.facade.composer, "editing", true)
            keyClick(Qt.Key_Escape)
            tryCompare(view.facade.composer, "editing", false)
            compare(root.escapesPassedOn, 1, "ending the edit takes the key")
            compare(findChild(view, "editing-bar"), null)
            verify(field(view).activeFocus)
            keyClick(Qt.Key_Escape)
            compare(root.escapesPassedOn, 2)
        }

        function pickerOpen() {
            let picker = null
            tryVerify(() => (picker = findChild(root.overlay, "emoji-picker")) !== null && picker.visible)
            tryVerify(() => picker.facade.entryCount > 0)
            return picker
        }

        // The emoji button opens the picker; a chosen emoji goes in at the
        // caret and the field takes the keyboard back, while closing the
        // picker without a choice changes nothing and raises no error.
        function test_theEmojiButtonInsertsAChoiceAndAClosedPickerNothing() {
            failOnWarning(/TypeError|Error:/)
            const view = openView("direct", 1)
            type(view, "ab")
            keyClick(Qt.Key_Left)
            mouseClick(shown(view, "composer-emoji"))
            pickerOpen()
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "emoji-picker") === null)
            compare(field(view).text, "ab")
            compare(view.facade.composer.controller.text, "ab")

            mouseClick(findChild(view, "composer-emoji"))
            const picker = pickerOpen()
            for (const c of "thumb")
                keyClick(c)
            tryVerify(() => picker.facade.activeName === "thumbs up")
            const chosen = picker.facade.activeText
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(root.overlay, "emoji-picker") === null)
            compare(view.facade.composer.controller.text, "a" + chosen + "b")
            compare(field(view).text, "a" + chosen + "b")
            tryVerify(() => field(view).activeFocus)
            compare(field(view).cursorPosition, 1 + chosen.length)
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", ["a" + chosen + "b"])
        }

        // A chat closed while its picker is open takes no late choice.
        function test_aPickAfterTheChatClosedChangesNothing() {
            failOnWarning(/TypeError|Error:/)
            const view = openView("direct", 1)
            type(view, "ab")
            mouseClick(shown(view, "composer-emoji"))
            const facade = view.facade
            pickerOpen()
            view.destroy()
            tryVerify(() => findChild(root, "chat-view") === null)
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(root.overlay, "emoji-picker") === null)
            compare(facade.composer.controller.text, "ab")
            compare(ChatScreens.sent, [])
        }

        function test_jumpButtonShowsAwayFromTheNewestAndBringsItBack() {
            const view = openView("direct", 80)
            const thread = findChild(view, "chat-thread")
            const jump = findChild(view, "jump-to-latest")
            verify(!jump.visible)
            thread.contentY = thread.contentY - 600
            tryCompare(jump, "visible", true)
            mouseClick(jump)
            tryCompare(jump, "visible", false)
        }

        // The button appears past 320 px from the newest message. Its way
        // back takes 260 ms on the design clock, quick at first (the curve
        // 0.2, 0, 0.2, 1 is past 80 % at half time); with reduced motion
        // it is there at once.
        function test_jumpToLatestGlidesOver260msOrJumpsWithReducedMotion_data() {
            return [{ tag: "animated", reduced: false }, { tag: "reduced motion", reduced: true }]
        }
        function test_jumpToLatestGlidesOver260msOrJumpsWithReducedMotion(data) {
            Theme.reducedMotion = data.reduced
            const view = openView("direct", 80)
            const thread = findChild(view, "chat-thread")
            const jump = findChild(view, "jump-to-latest")
            const newest = () => thread.originY + thread.contentHeight - thread.height
            thread.contentY = newest() - 320
            wait(0)
            verify(!jump.visible, "320 px away: no button")
            thread.contentY = newest() - 321
            tryCompare(jump, "visible", true)
            thread.contentY = newest() - 600
            const start = thread.contentY
            mouseClick(jump)
            if (!data.reduced) {
                const scroll = findChild(view, "chat-latest-scroll")
                verify(scroll.running)
                verify(thread.contentY - start < 1, "nothing moves before the clock does")
                ChatScreens.advance(130)
                const done = (thread.contentY - start) / (newest() - start)
                verify(done > 0.6 && done < 0.95, "at half time: " + done)
                verify(scroll.running)
                ChatScreens.advance(130)
                verify(!scroll.running)
            }
            tryVerify(() => Math.abs(newest() - thread.contentY) < 1)
            tryCompare(jump, "visible", false)
            Theme.reducedMotion = true
        }

        function test_aQuoteWhoseMessageIsGoneSaysSo() {
            const view = openView("direct", 3, "missing")
            mouseClick(findChild(shown(view, "message-quoting"), "reply-quote"))
            tryCompare(Toasts, "text", "This message isn't on this device")
        }

        function test_aQuoteLightsItsMessage() {
            const view = openView("direct", 3, "m0")
            mouseClick(findChild(shown(view, "message-quoting"), "reply-quote"))
            const row = shown(view, "message-m0")
            tryCompare(row, "lit", true)
            ChatScreens.advance(1599)
            verify(row.lit, "lit for 1600 ms on the design clock")
            ChatScreens.advance(1)
            verify(!row.lit)
        }

        // How far the middle of a row stands from the middle of the thread.
        function offCentre(view, row) {
            const thread = findChild(view, "chat-thread")
            return row.mapToItem(thread, 0, 0).y + row.height / 2 - thread.height / 2
        }

        // Following a quote centres its message over 260 ms on the design
        // clock (a message the list has not built yet is placed there at
        // once) and only then lights it for 1600 ms; a second jump within
        // the moment lights for 1600 ms from then. With reduced motion the
        // scroll is immediate.
        function test_aJumpCentresOver260msThenLightsFor1600ms_data() {
            return [
                { tag: "built row", count: 40, quoted: "m30", reduced: false },
                { tag: "row far away", count: 300, quoted: "m20", reduced: false },
                { tag: "reduced motion", count: 40, quoted: "m30", reduced: true },
            ]
        }
        function test_aJumpCentresOver260msThenLightsFor1600ms(data) {
            Theme.reducedMotion = data.reduced
            const view = openView("direct", data.count, data.quoted)
            const thread = findChild(view, "chat-thread")
            const quote = findChild(shown(view, "message-quoting"), "reply-quote")
            // A row the list keeps in its pool is hidden, not gone; and while
            // the list settles at the newest it may pass rows it then drops.
            const isBuilt = () => {
                const r = findChild(view, "message-" + data.quoted)
                return r !== null && r.visible
            }
            tryVerify(() => isBuilt() === (data.tag !== "row far away"), 10000,
                      "the row is built, or not, as the case says")
            const built = isBuilt()
            if (built)
                verify(Math.abs(offCentre(view, findChild(view, "message-" + data.quoted))) > 40)
            const jump = findChild(view, "chat-jump")
            mouseClick(quote)
            let row = null
            if (!data.reduced)
                tryCompare(jump, "scrolling", true)
            tryVerify(() => (row = findChild(view, "message-" + data.quoted)) !== null && row.visible)
            if (!data.reduced) {
                verify(!row.lit, "not lit while the scroll runs")
                const before = Math.abs(offCentre(view, row))
                ChatScreens.advance(130)
                const halfway = Math.abs(offCentre(view, row))
                if (built)
                    verify(halfway > 1 && halfway < before, "on its way to the middle: " + halfway)
                else
                    verify(halfway <= before, "placed near the middle at once")
                verify(!row.lit)
                ChatScreens.advance(130)
            }
            waitForRendering(view)
            verify(Math.abs(offCentre(view, row)) < 1, "centred: " + offCentre(view, row))
            verify(row.lit)
            ChatScreens.advance(1000)
            verify(row.lit)

            // Back to the newest and along the quote again, 1000 ms into the
            // first moment.
            thread.positionViewAtBeginning()
            mouseClick(findChild(shown(view, "message-quoting"), "reply-quote"))
            if (data.reduced) {
                tryVerify(() => Math.abs(offCentre(view, findChild(view, "message-" + data.quoted))) < 1)
            } else {
                tryCompare(jump, "scrolling", true)
                ChatScreens.advance(260)
                verify(!jump.scrolling)
            }
            tryVerify(() => (row = findChild(view, "message-" + data.quoted)) !== null && row.visible)
            verify(Math.abs(offCentre(view, row)) < 1)
            verify(row.lit)
            ChatScreens.advance(1599)
            verify(row.lit, "a later jump restarts the moment")
            ChatScreens.advance(1)
            verify(!row.lit)
            Theme.reducedMotion = true
        }

        // The wide layout (the workspace, a window that is not compact) and
        // the compact one: 6 or 3 placeholder rows, bubbles at most 560 px or
        // 78 % of the thread, the jump button 24 or 12 px from the right.
        function test_theWideAndTheCompactLayout_data() {
            return [
                { tag: "wide", wide: true, skeleton: 6, side: 24 },
                { tag: "compact", wide: false, skeleton: 3, side: 12 },
            ]
        }
        function test_theWideAndTheCompactLayout(data) {
            const facade = ChatScreens.open("direct", 2, "", data.wide)
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            compare(findChild(view, "chat-skeleton").count, data.skeleton)
            tryCompare(facade, "loading", false)
            const thread = findChild(view, "chat-thread")
            const row = shown(view, "message-m1")
            compare(row.maxWidth, data.wide ? 560 : thread.width * 0.78)
            const jump = findChild(view, "jump-to-latest")
            compare(view.width - (jump.mapToItem(view, 0, 0).x + jump.width), data.side)
        }

        // A conversation that began before this device was added says so
        // above the thread (and above "No messages yet"); the protection line
        // tops the thread only once it holds the first message.
        function test_theThreadsEdges_data() {
            return [
                { tag: "predates, whole thread", count: 3, predates: true, atStart: true },
                { tag: "predates, no messages", count: 0, predates: true, empty: true },
                { tag: "whole thread", count: 3, predates: false, atStart: true },
                { tag: "more than the window holds", count: 520, predates: false, atStart: false },
            ]
        }
        function test_theThreadsEdges(data) {
            const facade = ChatScreens.open("direct", data.count, "", true, data.predates)
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const line = findChild(view, "predates-device-line")
            tryCompare(line, "visible", data.predates, 10000)
            const below = findChild(view, data.empty ? "chat-empty" : "chat-thread")
            tryVerify(() => below.visible)
            if (data.predates) {
                compare(line.text, "Messages from before you added this device aren't available here.")
                // Once the line's wrapped height has moved what is below it.
                tryVerify(() => line.mapToItem(view, 0, 0).y + line.height <= below.mapToItem(view, 0, 0).y, 10000,
                          "above")
            }
            if (data.empty)
                return
            compare(facade.atStart, data.atStart)
            // The line tops the thread's first row, which the list builds
            // once it has laid out the oldest end.
            const protectionShown = () => {
                const p = findChild(view, "chat-protection-line")
                return p !== null && p.visible
            }
            if (data.atStart)
                tryVerify(protectionShown, 10000, "the protection line tops the whole thread")
            else
                verify(!protectionShown(), "no protection line over a partial thread")
        }

        // Rows stand 12 px apart where a sender's run begins, 4 px within a
        // run, and 0 px under a day's label.
        function test_rowsStandApartByRunsAndDays() {
            const view = openView("direct", 3)
            type(view, "mine")
            keyClick(Qt.Key_Return)
            tryVerify(() => findChild(view, "message-sent1") !== null)
            const first = shown(view, "message-m0")
            compare(first.gapAbove, 0)
            verify(findChild(first, "day-label-m0").visible)
            compare(shown(view, "message-m1").gapAbove, 4)
            // Rows without a day's label make none.
            const noLabel = findChild(shown(view, "message-m1"), "day-label-m1")
            verify(noLabel === null || !noLabel.visible)
            compare(shown(view, "message-sent1").gapAbove, 12)
        }

        // A failed send shows one failure toast; the same failure again shows
        // none, another failure its own.
        function test_oneToastPerFailure() {
            const view = openView("direct", 1)
            ChatScreens.failNextSends(["tooLong", "tooLong", "noRecipients"])
            type(view, "a")
            keyClick(Qt.Key_Return)
            tryCompare(field(view), "text", "a", 5000, "a failed send keeps its text")
            field(view).forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "sent", ["a", "a"])
            wait(50)
            compare(ChatScreens.toasts, ["failure: Message too long"])
            tryCompare(field(view), "text", "a")
            field(view).forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(ChatScreens, "toasts", ["failure: Message too long", "failure: No recipients"])
        }

        // The hint names the conversation: "Message " + name, the name first
        // in Turkish.
        function test_theHintNamesTheConversation_data() {
            return [
                { tag: "en direct", kind: "direct", language: "en", hint: "Message Ada" },
                { tag: "tr direct", kind: "direct", language: "tr", hint: "Ada için mesaj" },
                { tag: "tr group", kind: "group", language: "tr", hint: "Friends için mesaj" },
            ]
        }
        function test_theHintNamesTheConversation(data) {
            Theme.language = data.language
            const view = openView(data.kind, 1)
            tryCompare(findChild(view, "composer-placeholder"), "text", data.hint)
        }

        function test_emptyThreadsSaySoUnderTheProtectionLine() {
            const view = openView("group", 0)
            tryCompare(findChild(view, "chat-empty"), "visible", true)
            compare(findChild(view, "chat-empty").text, "No messages yet")
            compare(findChild(view, "composer-placeholder").text, "Message Friends")
        }

        function test_blockingThePeerSwapsTheComposerForTheBannerAndBack() {
            const view = openView("direct", 1)
            type(view, "draft")
            ChatScreens.blockPeer(true)
            tryVerify(() => findChild(view, "chat-blocked-banner") !== null)
            compare(findChild(view, "chat-composer"), null)
            ChatScreens.blockPeer(false)
            tryVerify(() => findChild(view, "chat-composer") !== null)
            compare(field(view).text, "draft")
        }

        // The banner names the person as the block list knows them: by the
        // username they were blocked under, never by the conversation's
        // title (a display name).
        function test_theBlockedBannerNamesThePersonByTheBlockList_data() {
            return [
                { tag: "with a username", username: "ada_l", line: "You blocked @ada_l." },
                { tag: "without one", username: "", line: "You blocked this person." },
            ]
        }
        function test_theBlockedBannerNamesThePersonByTheBlockList(data) {
            const view = openView("direct", 1)
            ChatScreens.blockPeer(true, data.username)
            let banner = null
            tryVerify(() => (banner = findChild(view, "chat-blocked-banner")) !== null)
            compare(findChild(banner, "chat-blocked-text").text, data.line)
        }

        function test_aDeletedPeerLeavesOnlyTheCannotReplyLine() {
            const view = openView("direct", 1)
            ChatScreens.peerDeleted()
            tryVerify(() => findChild(view, "cannot-reply-line") !== null)
            compare(findChild(view, "cannot-reply-line").text, "You can't reply to a deleted account.")
            ChatScreens.blockPeer(true)
            compare(findChild(view, "chat-blocked-banner"), null)
            // Nothing that would send is offered any more.
            compare(view.facade.offered("m0", true).reply, false)
        }

        function test_aGroupWithoutStoredMembersFetchesTheirNamesOnce() {
            const view = openView("group", 2)
            tryCompare(ChatScreens, "memberFetches", 1)
            let name = null
            tryVerify(() => (name = findChild(shown(view, "message-m0"), "message-sender-name")) !== null
                            && name.text === "Ada Lovelace")
            verify(name.visible)
            // Runs of one sender name the sender once.
            const next = findChild(shown(view, "message-m1"), "message-sender-name")
            verify(next === null || !next.visible)
            compare(ChatScreens.memberFetches, 1)
        }

        // While the group's members are fetched a peer's message holds a
        // placeholder where the sender's name goes; a failed fetch leaves the
        // messages without names, says nothing and is not asked again.
        function test_senderNamesWhileFetchedAndAfterAFailedFetch_data() {
            return [{ tag: "answered", fails: false }, { tag: "failed", fails: true }]
        }
        function test_senderNamesWhileFetchedAndAfterAFailedFetch(data) {
            ChatScreens.holdMemberFetch(data.fails)
            const view = openView("group", 2)
            tryCompare(ChatScreens, "memberFetches", 1)
            shown(view, "message-m0")
            const inRow = (name) => findChild(findChild(view, "message-m0"), name)
            tryVerify(() => inRow("sender_label_skeleton") !== null && inRow("sender_label_skeleton").visible)
            ChatScreens.answerMemberFetch()
            const nameShown = () => {
                const name = inRow("message-sender-name")
                return name !== null && name.visible && name.text === "Ada Lovelace"
            }
            const placeholderGone = () => {
                const s = inRow("sender_label_skeleton")
                return s === null || !s.visible
            }
            if (data.fails) {
                tryVerify(placeholderGone)
                verify(!nameShown())
                compare(ChatScreens.toasts, [])
            } else {
                tryVerify(nameShown)
                verify(placeholderGone())
            }
            wait(50)
            compare(ChatScreens.memberFetches, 1)
        }

        function test_pageHeaderNamesTheConversation() {
            const facade = ChatScreens.open("group", 1, "", false)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            compare(findChild(page, "conversation-header").title, "Friends")
        }

        // A page opened without the conversation's facts has a plain header
        // with an empty title until it has read the stored row; a
        // conversation not stored is then titled with its id.
        function test_aPageWithoutFactsLearnsItsTitle_data() {
            return [{ tag: "stored", stored: true, title: "Ada" }, { tag: "not stored", stored: false, title: "c1" }]
        }
        function test_aPageWithoutFactsLearnsItsTitle(data) {
            const facade = ChatScreens.open("direct", 1, "", false, false, false, data.stored)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            const plain = findChild(page, "chat-header-plain")
            verify(plain.visible)
            compare(plain.title, "")
            const header = findChild(page, "conversation-header")
            tryVerify(() => header.visible)
            verify(!plain.visible)
            compare(header.title, data.title)
        }

        // Members removed or leaving while the page is open change its count.
        function test_theHeaderFollowsTheGroupsMemberCount() {
            const facade = ChatScreens.open("group", 1, "", false)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const header = findChild(page, "conversation-header")
            tryCompare(header, "memberCount", 3)
            ChatScreens.membersBecome(2)
            tryCompare(header, "memberCount", 2)
        }

        // A rename while the page is open retitles it and its composer.
        function test_thePageFollowsTheGroupsName() {
            const facade = ChatScreens.open("group", 1, "", false)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const header = findChild(page, "conversation-header")
            compare(header.title, "Friends")
            compare(findChild(page, "composer-placeholder").text, "Message Friends")
            ChatScreens.groupRenamed("Hikers")
            tryCompare(header, "title", "Hikers")
            tryCompare(findChild(page, "composer-placeholder"), "text", "Message Hikers")
        }

        function test_thePageGoesBackFromItsHeader_data() {
            return [{ tag: "direct", kind: "direct" }, { tag: "group", kind: "group" }]
        }
        function test_thePageGoesBackFromItsHeader(data) {
            const facade = ChatScreens.open(data.kind, 1, "", false)
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            let back = null
            tryVerify(() => (back = findChild(findChild(page, "conversation-header"), "chat-back")) !== null
                            && back.visible && back.width > 0)
            waitForRendering(page)
            compare(ChatScreens.visits, [])
            mouseClick(back)
            compare(ChatScreens.visits, ["back"])
        }

        // The attach sheet's choice, once it is on screen.
        function chooseSource(view, key) {
            mouseClick(shown(view, "attach-button"))
            let item = null
            tryVerify(() => (item = findChild(root.overlay, key)) !== null && item.visible)
            waitForRendering(item)
            mouseClick(item)
        }

        function test_theAttachSheetOffersWhatThisDesktopCanDo() {
            const view = openView("direct", 1)
            mouseClick(shown(view, "attach-button"))
            let library = null
            tryVerify(() => (library = findChild(root.overlay, "attach-library")) !== null && library.visible)
            verify(findChild(root.overlay, "attach-file") !== null)
            compare(findChild(root.overlay, "attach-camera"), null, "no camera on this desktop")
            keyClick(Qt.Key_Escape)
        }

        // Library asks for several pictures and videos, File for one file of
        // any kind; what is picked goes through the preview and is sent in
        // order, the composer's text as the first caption.
        function test_picksGoThroughThePreviewAndAreSentInOrder_data() {
            return [
                { tag: "library", key: "attach-library", dialog: "media+", names: ["a.png", "b.mp4"],
                  sent: ["a.png|look", "b.mp4|"] },
                { tag: "file", key: "attach-file", dialog: "file", names: ["notes.pdf"], sent: ["notes.pdf|look"] },
            ]
        }
        function test_picksGoThroughThePreviewAndAreSentInOrder(data) {
            const view = openView("direct", 1)
            type(view, "look")
            chooseSource(view, data.key)
            tryCompare(ChatScreens, "dialogOpen", true)
            compare(ChatScreens.dialogsAsked, [data.dialog])
            ChatScreens.pickFiles(data.names)
            tryCompare(ChatScreens, "attachments", data.sent)
            compare(ChatScreens.previewed, data.names)
            compare(field(view).text, "", "the text went with the files")
        }

        // Ctrl+V with a picture on the clipboard opens one preview of
        // "pasted.png" with the composer's text as its caption; with text on
        // the clipboard the focused composer pastes it and no preview opens.
        function test_ctrlVWithAPictureOpensThePreviewAndTextGoesToTheComposer() {
            const view = openView("direct", 1)
            ChatScreens.copyText(" from elsewhere")
            type(view, "x")
            keyClick("v", Qt.ControlModifier)
            tryCompare(field(view), "text", "x from elsewhere")
            wait(50)
            compare(ChatScreens.previewed, [], "text opens no preview")

            ChatScreens.copyPicture()
            keyClick("v", Qt.ControlModifier)
            tryCompare(ChatScreens, "attachments", ["pasted.png|x from elsewhere"])
            compare(ChatScreens.previewed, ["pasted.png"])
            compare(field(view).text, "", "the text went with the picture")
            ChatScreens.copyNothing()
        }

        // While a sheet covers the chat, or the chat is hidden under another
        // page (the full-page preview), Ctrl+V opens no second preview; once
        // the chat is uncovered it pastes again.
        function test_ctrlVUnderASheetOrAHiddenChatOpensNothing_data() {
            return [{ tag: "attach sheet open", cover: "sheet" }, { tag: "chat hidden", cover: "hidden" }]
        }
        function test_ctrlVUnderASheetOrAHiddenChatOpensNothing(data) {
            const view = openView("direct", 1)
            ChatScreens.copyPicture()
            if (data.cover === "sheet") {
                mouseClick(shown(view, "attach-button"))
                let library = null
                tryVerify(() => (library = findChild(root.overlay, "attach-library")) !== null && library.visible)
            } else {
                view.visible = false
            }
            keyClick("v", Qt.ControlModifier)
            wait(50)
            compare(ChatScreens.previewed, [])
            if (data.cover === "sheet") {
                keyClick(Qt.Key_Escape)
                tryVerify(() => findChild(root.overlay, "attach-library") === null)
            } else {
                view.visible = true
            }
            field(view).forceActiveFocus()
            keyClick("v", Qt.ControlModifier)
            tryCompare(ChatScreens, "previewed", ["pasted.png"])
            ChatScreens.copyNothing()
        }

        function test_nothingPickedSendsNothingAndACancelledPreviewGivesTheTextBack() {
            const view = openView("direct", 1)
            type(view, "keep me")
            chooseSource(view, "attach-library")
            tryCompare(ChatScreens, "dialogOpen", true)
            ChatScreens.pickFiles([])
            tryCompare(ChatScreens, "dialogOpen", false)
            compare(ChatScreens.previewed, [], "no preview without a file")
            compare(field(view).text, "keep me")

            ChatScreens.cancelPreviews(true)
            chooseSource(view, "attach-file")
            tryCompare(ChatScreens, "dialogOpen", true)
            ChatScreens.pickFiles(["x.txt"])
            tryCompare(ChatScreens, "previewed", ["x.txt"])
            tryCompare(field(view), "text", "keep me")
            compare(ChatScreens.attachments, [])
        }
    }
}
