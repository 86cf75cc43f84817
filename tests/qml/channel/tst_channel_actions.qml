import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Channel

// The verbs of a channel's rows as a person uses them: a reply from the
// row's menu with its bar above the composer, a delete that asks first,
// reaction chips that toggle the user's own reaction, and the lines of
// bot commands in flight and a bot's private answer, each put away.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: viewComponent; ChannelView { anchors.fill: parent } }

    TestCase {
        name: "ChannelActions"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            Toasts.clear()
            ChannelScreens.close()
        }
        function cleanup() {
            keyClick(Qt.Key_Escape)
            Theme.language = "en"
        }

        function openView(setup) {
            const facade = ChannelScreens.open(setup)
            return createTemporaryObject(viewComponent, root, { facade: facade })
        }
        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 3000, name)
            return found
        }
        function inOverlay(name) {
            let found = null
            tryVerify(() => (found = findChild(root.overlay, name)) !== null && found.visible, 3000, name)
            return found
        }
        function rowOf(view, key) { return shown(view, "channel-row-" + key) }
        function openMenu(view, key) {
            mouseClick(findChild(rowOf(view, key), "channel-text"), 4, 4, Qt.RightButton)
        }
        function chipOf(view, key, emoji) {
            let chip = null
            tryVerify(() => (chip = findChild(rowOf(view, key), "reaction-" + emoji)) !== null && chip.visible, 3000, emoji)
            return chip
        }

        // What each row offers: Ada's message, the user's own, a deleted
        // one, a bot's answer, and a send still waiting for its id.
        function test_eachRowOffersItsVerbs() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-list")
            const pending = ChannelScreens.lastClientId()
            const cases = [
                { key: "1", reply: true, copy: true, edit: false, remove: false, react: true },
                { key: "4", reply: true, copy: true, edit: true, remove: true, react: true },
                { key: "8", reply: true, copy: true, edit: false, remove: false, react: true },
                { key: pending, reply: false, copy: true, edit: false, remove: false, react: false },
            ]
            for (const c of cases) {
                const o = view.facade.offered(c.key)
                compare(o.reply, c.reply, c.key + " reply")
                compare(o.copyText !== undefined, c.copy, c.key + " copy")
                compare(o.edit, c.edit, c.key + " edit")
                compare(o.remove, c.remove, c.key + " delete")
                compare(o.react, c.react, c.key + " react")
            }
            compare(Object.keys(view.facade.offered("6")).length, 0, "a deleted row offers nothing")
            compare(view.facade.choiceOf(pending), null, "no reactions before the id")
        }

        // Without the right to send, the user's own message can still be
        // copied and deleted, not replied to or edited.
        function test_withoutTheRightToSendOwnRowsAreOnlyCopiedOrDeleted() {
            const view = openView({ sampler: true, mayNotSend: true })
            shown(view, "channel-list")
            const o = view.facade.offered("4")
            compare([o.reply, o.edit, o.remove, o.copyText !== undefined], [false, false, true, true])
        }

        function test_aReplyFromTheMenuSendsWithItsQuote() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-composer")
            openMenu(view, "7")
            mouseClick(inOverlay("message-menu-reply"))
            const bar = shown(view, "reply-bar")
            compare(findChild(bar, "reply-bar-author").text, "Replying to Ada")
            compare(findChild(bar, "reply-bar-line").text, "@Deniz could you look at the last one?")
            const f = findChild(view, "composer-field")
            tryVerify(() => f.activeFocus)
            keyClick("o")
            keyClick("k")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:ok:reply:7", 3000, "channel_send:ok:reply:7")
            tryVerify(() => findChild(view, "reply-bar") === null)
        }

        function test_aCancelledReplySendsAlone() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-composer")
            openMenu(view, "4")
            mouseClick(inOverlay("message-menu-reply"))
            mouseClick(findChild(shown(view, "reply-bar"), "composer-bar-close"))
            tryVerify(() => findChild(view, "reply-bar") === null)
            findChild(view, "composer-field").forceActiveFocus()
            keyClick("o")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:o", 3000, "channel_send:o")
        }

        // The strip shows React first; a quick reaction goes to the service.
        function test_theHoverStripReactsFirst() {
            const view = openView({ sampler: true, wide: true })
            const row = rowOf(view, "7")
            mouseMove(findChild(row, "channel-text"), 4, 4)
            const strip = shown(row, "row-hover-actions")
            const react = findChild(strip, "message-menu-react")
            const reply = findChild(strip, "message-menu-reply")
            verify(react.mapToItem(strip, 0, 0).x < reply.mapToItem(strip, 0, 0).x)
            mouseClick(react)
            const laugh = inOverlay("quick-reaction-😂")
            mouseMove(laugh)
            waitForRendering(laugh)
            mouseClick(inOverlay("quick-reaction-😂"))
            tryVerify(() => ChannelScreens.lastSent() === "channel_react:7:😂:on", 3000, ChannelScreens.lastSent())
        }

        // The menu in its order; Edit opens the user's own message, Copy
        // takes the text with mentions as names.
        function test_theMenuEditsAndCopies() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-composer")
            openMenu(view, "4")
            const keys = ["message-menu-reply", "message-menu-copy", "message-menu-edit", "message-menu-delete"]
            const ys = keys.map(k => inOverlay(k).mapToItem(root, 0, 0).y)
            for (let i = 1; i < ys.length; ++i)
                verify(ys[i - 1] < ys[i], keys[i - 1] + " before " + keys[i])
            mouseClick(inOverlay("message-menu-edit"))
            shown(view, "editing-bar")
            compare(findChild(view, "composer-field").text, "Thanks, reading them now.")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(view, "editing-bar") === null)

            openMenu(view, "7")
            compare(findChild(root.overlay, "message-menu-edit"), null, "not the user's own")
            mouseClick(inOverlay("message-menu-copy"))
            tryVerify(() => ChannelScreens.clipboardText() === "@Deniz could you look at the last one?", 3000,
                      ChannelScreens.clipboardText())
        }

        // Someone else's message is reported from its menu; the user's own
        // offers no report.
        function test_someoneElsesMessageIsReportedFromTheMenu() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-composer")
            openMenu(view, "4")
            inOverlay("message-menu-copy")
            compare(findChild(root.overlay, "message-menu-report"), null, "not the user's own")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.overlay, "message-menu-copy") === null)
            openMenu(view, "1")
            mouseClick(inOverlay("message-menu-report"))
            tryVerify(() => JSON.stringify(ChannelScreens.reports()) === '["1:ada:Ada"]', 3000,
                      JSON.stringify(ChannelScreens.reports()))
        }

        // Forward from the menu opens the forward picker with the message;
        // a picture still uploading offers no forward.
        function test_forwardFromTheMenuOpensThePicker() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-composer")
            const source = view.facade.forwardSource("1")
            compare([source.serverId, source.plainText], ["s1", "Morning! The build is green again."])
            openMenu(view, "1")
            mouseClick(inOverlay("message-menu-forward"))
            inOverlay("forward-picker")
            keyClick(Qt.Key_Escape)
            ChannelScreens.postPicture("on its way")
            tryVerify(() => view.facade.offered(ChannelScreens.lastPictureKey()).cancelUpload === true)
            compare(view.facade.offered(ChannelScreens.lastPictureKey()).forward, false)
        }

        function test_deleteAsksThenTheRowReadsDeleted() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-list")
            const before = ChannelScreens.lastSent()
            // Declined: nothing goes.
            openMenu(view, "4")
            mouseClick(inOverlay("message-menu-delete"))
            mouseClick(inOverlay("confirm-dialog-cancel"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog") === null)
            compare(ChannelScreens.lastSent(), before)
            // Confirmed: the row changes when the service says so.
            openMenu(view, "4")
            mouseClick(inOverlay("message-menu-delete"))
            mouseClick(inOverlay("confirm-dialog-confirm"))
            tryVerify(() => ChannelScreens.lastSent() === "channel_delete:4", 3000, "channel_delete:4")
            verify(findChild(rowOf(view, "4"), "channel-text").visible)
            ChannelScreens.echoLast()
            tryCompare(findChild(rowOf(view, "4"), "channel-deleted-text"), "text", "This message was deleted")
            verify(!findChild(rowOf(view, "4"), "channel-reactions").visible, "no chips on a deleted row")
        }

        // With the socket down a delete or a reaction cannot go: the bar
        // says so and the row stays as it was.
        function test_anUnsentDeleteOrReactionIsComplainedAbout_data() {
            return [{ tag: "delete" }, { tag: "react" }]
        }
        function test_anUnsentDeleteOrReactionIsComplainedAbout(data) {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-list")
            // A reaction that goes clears the sampler's old complaint.
            mouseClick(chipOf(view, "7", "👍"))
            tryVerify(() => !findChild(view, "channel-complaint").visible)
            ChannelScreens.setConnected(false)
            if (data.tag === "delete") {
                openMenu(view, "4")
                mouseClick(inOverlay("message-menu-delete"))
                mouseClick(inOverlay("confirm-dialog-confirm"))
            } else {
                mouseClick(chipOf(view, "4", "❤️"))
            }
            verify(shown(view, "channel-complaint").text.length > 0)
            verify(findChild(rowOf(view, "4"), "channel-text").visible)
            compare(chipOf(view, "4", "❤️").modelData.count, 1)
        }

        function test_aChipTogglesTheUsersOwnReaction() {
            const view = openView({ sampler: true, wide: true })
            shown(view, "channel-list")
            let chip = chipOf(view, "7", "👍")
            compare(chip.modelData.count, 2)
            verify(!chip.modelData.mine)
            verify(chipOf(view, "4", "❤️").modelData.mine, "the user's own reaction stands out")
            // The pointer over the chips asks the channel who reacted.
            mouseMove(chipOf(view, "7", "👍"), 5, 5)
            tryVerify(() => chipOf(view, "7", "👍").modelData.names === "Ada, Dice", 3000,
                      chipOf(view, "7", "👍").modelData.names)
            mouseClick(chipOf(view, "7", "👍"))
            tryVerify(() => ChannelScreens.lastSent() === "channel_react:7:👍:on", 3000, "channel_react:7:👍:on")
            ChannelScreens.echoLast()
            tryVerify(() => chipOf(view, "7", "👍").modelData.count === 3)
            verify(chipOf(view, "7", "👍").modelData.mine)
            mouseClick(chipOf(view, "7", "👍"))
            tryVerify(() => ChannelScreens.lastSent() === "channel_react:7:👍:off", 3000, "channel_react:7:👍:off")
            ChannelScreens.echoLast()
            tryVerify(() => chipOf(view, "7", "👍").modelData.count === 2)
            verify(!chipOf(view, "7", "👍").modelData.mine)
        }

        function test_anEndedAskerLineIsDismissed() {
            const view = openView({ sampler: true, askers: true, wide: true })
            // The lines stand below the newest row, drawn anew as they change:
            // only the ones standing count.
            const lines = shown(view, "channel-asker-lines")
            const standing = () => Array.from(lines.children).filter(c => c.objectName.startsWith("asker-line-"))
            const lineOf = (key) => standing().find(c => c.objectName === "asker-line-" + key) || null
            const textOf = (key) => lineOf(key) ? findChild(lineOf(key), "asker-line-text").text : ""
            tryVerify(() => standing().length === 2)
            compare(textOf("c1"), "Waiting for Dice… /roll")
            verify(findChild(lineOf("c1"), "asker-line-spinner").visible)
            verify(!findChild(lineOf("c1"), "command-dismiss").visible, "a line in progress stays")
            Theme.language = "tr"
            tryVerify(() => textOf("c1") === "Dice bekleniyor… /roll", 3000, textOf("c1"))
            Theme.language = "en"
            ChannelScreens.advance(15000)
            tryVerify(() => textOf("c1") === "Dice didn't answer." && textOf("c2") === "Dice didn't answer.", 3000,
                      textOf("c2"))
            const line = lineOf("c1")
            verify(findChild(line, "asker-line-error").visible)
            compare(findChild(line, "only-you-text").text, "Only you can see this")
            // The row lays its words out again before it is clicked.
            waitForRendering(line)
            mouseClick(shown(line, "command-dismiss"))
            // Only that line goes; the other stays.
            tryVerify(() => standing().map(c => c.objectName).join() === "asker-line-c2", 3000,
                      standing().map(c => c.objectName).join())
        }

        function test_aPrivateAnswerIsFramedAndPutAway() {
            const view = openView({ sampler: true, askers: true, wide: true })
            const list = shown(view, "channel-list")
            tryVerify(() => list.itemAtIndex(0) !== null && list.itemAtIndex(0).row.kind === "private")
            const frame = shown(list.itemAtIndex(0), "channel-private-answer")
            let row = frame.parent
            compare(findChild(row, "channel-text").text, "Your secret number is 4.")
            compare(findChild(row, "channel-used-line").text, "Deniz used /secret")
            compare(findChild(frame, "only-you-text").text, "Only you can see this")
            compare(Object.keys(view.facade.offered(row.key)).length, 0, "no verbs on a private answer")
            verify(!findChild(row, "channel-reactions").visible)
            mouseClick(shown(frame, "command-dismiss"))
            tryVerify(() => findChild(view, "channel-private-answer") === null || !findChild(view, "channel-private-answer").visible)
        }
    }
}
