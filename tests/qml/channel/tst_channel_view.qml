import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Channel

// A text channel as a person uses it: the placeholder rows after a short
// wait, the failed first load and its retry, sending with Enter, a refused
// send clicked to go again, editing the last own message with ArrowUp, and
// a channel the user may not write in.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: viewComponent; ChannelView { anchors.fill: parent } }
    Component { id: pageComponent; ChannelPage { anchors.fill: parent } }

    TestCase {
        name: "ChannelView"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ChannelScreens.close() }
        function cleanup() { Theme.language = "en" }

        function openView(setup) {
            const facade = ChannelScreens.open(setup || {})
            return createTemporaryObject(viewComponent, root, { facade: facade })
        }

        function field(view) { return findChild(view, "composer-field") }

        function shown(view, name) {
            let found = null
            tryVerify(() => (found = findChild(view, name)) !== null && found.visible)
            return found
        }

        function type(view, text) {
            const f = field(view)
            f.forceActiveFocus()
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        // The row of the newest message and one of its parts.
        function newestPart(view, name) {
            const list = findChild(view, "channel-list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            return findChild(list.itemAtIndex(0), name)
        }

        function test_placeholderRowsShowAfterAQuarterSecond_data() {
            return [{ tag: "wide", wide: true, rows: 6 }, { tag: "compact", wide: false, rows: 3 }]
        }
        function test_placeholderRowsShowAfterAQuarterSecond(data) {
            const view = openView({ hold: true, wide: data.wide })
            const skeleton = findChild(view, "channel-skeleton")
            verify(skeleton.visible)
            compare(skeleton.count, data.rows)
            ChannelScreens.advance(249)
            wait(0)
            verify(!skeleton.shown, "not before 250 ms")
            ChannelScreens.advance(1)
            tryVerify(() => skeleton.shown)
            ChannelScreens.release()
            tryVerify(() => !skeleton.visible)
            shown(view, "channel-list")
        }

        function test_aFailedLoadOffersTryAgain() {
            const view = openView({ fail: true })
            const failure = shown(view, "channel-failure")
            compare(failure.title, "Couldn't load this.")
            verify(failure.body.length > 0)
            ChannelScreens.setLoadFails(false)
            mouseClick(findChild(view, "channel-try-again"))
            shown(view, "channel-list")
            verify(!failure.visible)
        }


        function test_aSentRowWaitsFadedUntilTheServiceAnswers() {
            const view = openView({})
            shown(view, "channel-composer")
            type(view, "hello there")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:hello there")
            compare(field(view).text, "")
            tryVerify(() => newestPart(view, "channel-text").text === "hello there")
            verify(newestPart(view, "channel-pending").visible)
            fuzzyCompare(newestPart(view, "channel-body").opacity, 0.62, 0.001)
            ChannelScreens.ackLast(40)
            tryVerify(() => !newestPart(view, "channel-pending").visible)
            compare(newestPart(view, "channel-body").opacity, 1)
        }

        function test_aRefusedSendIsClickedToGoAgain() {
            const view = openView({})
            shown(view, "channel-composer")
            type(view, "once more")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:once more")
            const first = ChannelScreens.lastClientId()
            ChannelScreens.refuseLast("rate_limited")
            compare(shown(view, "channel-complaint").text, "Slow down — try again in a few seconds.")
            const failed = newestPart(view, "channel-failed-text")
            tryVerify(() => failed.visible)
            compare(failed.text, "Not sent · Click to retry")
            verify(!newestPart(view, "channel-pending").visible)

            mouseClick(newestPart(view, "channel-retry-area"))
            tryVerify(() => newestPart(view, "channel-pending").visible)
            compare(ChannelScreens.lastClientId(), first)
            compare(ChannelScreens.lastSent(), "channel_send:once more")
            verify(!findChild(view, "channel-complaint").visible)
        }

        function test_arrowUpEditsTheLastOwnMessage() {
            const view = openView({})
            shown(view, "channel-composer")
            type(view, "draft one")
            keyClick(Qt.Key_Return)
            tryVerify(() => newestPart(view, "channel-text").text === "draft one")
            ChannelScreens.ackLast(40)
            tryVerify(() => !newestPart(view, "channel-pending").visible)

            field(view).forceActiveFocus()
            keyClick(Qt.Key_Up)
            shown(view, "editing-bar")
            compare(field(view).text, "draft one")
            keyClick(Qt.Key_End)
            type(view, "!")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_edit:40:draft one!")
        }

        // One row of each look, as the channel's list draws them.
        function test_eachRowShowsWhatItIs() {
            const view = openView({ sampler: true })
            const list = shown(view, "channel-list")
            const row = function(key) {
                let found = null
                tryVerify(() => (found = findChild(list, "channel-row-" + key)) !== null)
                return found
            }
            // A mention of the user that answers the user's message.
            const lit = findChild(row("7"), "channel-highlight")
            verify(lit.visible)
            fuzzyCompare(lit.color.a, 0.45, 0.01)
            compare(findChild(row("7"), "channel-highlight-bar").width, 2)
            verify(findChild(row("7"), "channel-quote").visible)
            // A mention names the person as the messages know them.
            compare(findChild(row("7"), "channel-text").text, "@Deniz could you look at the last one?")
            verify(!findChild(row("4"), "channel-highlight").visible)
            // Deleted by its author.
            compare(findChild(row("6"), "channel-deleted-text").text, "This message was deleted")
            verify(!findChild(row("6"), "channel-text").visible)
            // Edited in the middle of a group: the mark after the text.
            verify(!findChild(row("5"), "channel-head").visible)
            verify(findChild(row("5"), "channel-edited").visible)
            verify(findChild(row("4"), "channel-head").visible)
            // The bot's arrival.
            compare(findChild(row("3"), "system-message-text").text, "Ada added Dice. It reads every message.")
            Theme.language = "tr"
            tryCompare(findChild(row("6"), "channel-deleted-text"), "text", "Bu mesaj silindi")
        }

        // A click on a quote whose message the service no longer has.
        function test_aQuoteOfAGoneMessageSaysSo() {
            Toasts.clear()
            const view = openView({ sampler: true, goneQuote: true })
            const list = shown(view, "channel-list")
            let row = null
            tryVerify(() => (row = findChild(list, "channel-row-7")) !== null)
            mouseClick(findChild(row, "reply-quote"))
            tryCompare(Toasts, "text", "Original message was deleted")
            Toasts.clear()
        }

        function test_withoutTheRightToSendTheComposerIsALine() {
            const view = openView({ mayNotSend: true })
            compare(shown(view, "channel-cannot-send").text, "You can't send messages here")
            verify(findChild(view, "channel-composer") === null)
        }

        function test_thePageHeaderNamesTheChannel() {
            const facade = ChannelScreens.open({})
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            compare(findChild(page, "pane-header-title-text").text, "general")
            compare(findChild(page, "channel-page-glyph").size, 18)
            verify(findChild(page, "channel-page-members").enabled)
            Theme.language = "tr"
            compare(findChild(page, "channel-page-members").label, "Üyeler")
        }

        // The channel's permissions are offered to those who manage a
        // channel that is not secret, and open for that channel.
        function test_thePermissionsEntryFollowsTheRightToManage_data() {
            return [
                { tag: "a member", setup: {}, shown: false },
                { tag: "a manager", setup: { manage: true }, shown: true },
                { tag: "a manager of a secret channel", setup: { manage: true, secret: true }, shown: false },
            ]
        }
        function test_thePermissionsEntryFollowsTheRightToManage(data) {
            const page = createTemporaryObject(pageComponent, root, { facade: ChannelScreens.open(data.setup) })
            const entry = findChild(page, "channel-permissions")
            compare(entry.visible, data.shown)
            if (!data.shown)
                return
            compare(entry.label, "Permissions")
            mouseClick(entry)
            tryVerify(() => ChannelScreens.permissionsOpened() === "s1/ch1 general", 2000,
                      ChannelScreens.permissionsOpened())
            Theme.language = "tr"
            compare(entry.label, "İzinler")
        }

        // The entry follows the user's rights while the channel is open.
        function test_thePermissionsEntryFollowsChangedRights() {
            const page = createTemporaryObject(pageComponent, root, { facade: ChannelScreens.open({}) })
            const entry = findChild(page, "channel-permissions")
            verify(!entry.visible)
            ChannelScreens.setRights(["view_channel", "manage_channels"])
            tryVerify(() => entry.visible)
            ChannelScreens.setRights(["view_channel"])
            tryVerify(() => !entry.visible)
        }

        // The header's bell opens the channel's levels with the current one
        // ticked; a pick is saved for this channel.
        function test_theBellChoosesTheChannelsLevel() {
            const page = createTemporaryObject(pageComponent, root, { facade: ChannelScreens.open({ levels: true }) })
            const bell = findChild(page, "channel-page-bell")
            verify(bell.visible)
            mouseClick(bell)
            tryVerify(() => bell.active)
            let row = null
            tryVerify(() => (row = findChild(root.overlay, "level-mentions")) !== null && row.visible)
            verify(row.selected, "the current level is ticked")
            mouseClick(findChild(root.overlay, "level-never"))
            tryVerify(() => findChild(root.overlay, "level-popover") === null)
            tryVerify(() => !bell.active)
            tryVerify(() => ChannelScreens.levelWrites() === "ch1 never", 2000, ChannelScreens.levelWrites())
        }

        // A rename elsewhere reaches the open page: its header and the
        // composer's hints.
        function test_aRenamedChannelIsNamedAnewWhileOpen() {
            const facade = ChannelScreens.open({})
            const page = createTemporaryObject(pageComponent, root, { facade: facade })
            ChannelScreens.rename("announcements")
            compare(findChild(page, "pane-header-title-text").text, "announcements")
            compare(facade.hints[0], "Message #announcements")
        }

        // Rights taken away while the channel is open close the composer;
        // given back, it opens again.
        function test_theComposerFollowsTheRightToSend() {
            const view = openView({})
            shown(view, "channel-composer")
            ChannelScreens.setRights(["view_channel", "add_reactions"])
            compare(shown(view, "channel-cannot-send").text, "You can't send messages here")
            tryVerify(() => findChild(view, "channel-composer") === null)
            ChannelScreens.setRights(["view_channel", "add_reactions", "send_messages"])
            shown(view, "channel-composer")
        }

        function test_withoutLevelsThereIsNoBell() {
            const page = createTemporaryObject(pageComponent, root, { facade: ChannelScreens.open({}) })
            verify(!findChild(page, "channel-page-bell").visible)
        }
    }
}
