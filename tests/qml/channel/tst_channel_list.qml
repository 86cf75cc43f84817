import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Channel

// A server's channel list as a person uses it: the sections and their
// marks, collapsing one, opening a channel, renaming and deleting through
// the row menu, and choosing a notification level in the popover.
Item {
    id: root
    width: 320
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: listComponent; ChannelList { anchors.fill: parent } }
    Component { id: bellComponent; NotificationBell {} }

    SignalSpy { id: openedSpy; signalName: "opened" }
    SignalSpy { id: revealedSpy; signalName: "revealed" }
    SignalSpy { id: creationSpy; signalName: "creationAsked" }

    TestCase {
        name: "ChannelList"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ChannelListScreens.close()
            Toasts.clear()
            openedSpy.clear()
        }
        function cleanup() {
            Theme.language = "en"
            // A menu or popover a test left open goes.
            for (let i = 0; i < 3 && root.overlay.children.length > 0; ++i) {
                keyClick(Qt.Key_Escape)
                wait(0)
            }
            tryVerify(() => root.overlay.children.length === 0)
        }

        function openList(setup) {
            const facade = ChannelListScreens.open(setup || {})
            ChannelListScreens.failLevelReads(!!(setup && setup.failReads))
            ChannelListScreens.failLevelWrites(!!(setup && setup.failWrites))
            const list = createTemporaryObject(listComponent, root, { facade: facade, selectedId: "c-general" })
            openedSpy.target = list
            return list
        }

        function item(list, name) {
            let found = null
            tryVerify(() => (found = findChild(list, name)) !== null && found.visible, 2000, name)
            return found
        }

        function inOverlay(name) {
            let found = null
            tryVerify(() => (found = findChild(root.overlay, name)) !== null && found.visible, 2000, name)
            return found
        }

        function rowMenu(list, id, key) {
            mouseClick(item(list, "channel-item-" + id), 20, 10, Qt.RightButton)
            return inOverlay(key)
        }

        function test_theSectionsComeInOrderWithTheirTitles() {
            const list = openList({})
            const rows = item(list, "server-channel-list-rows")
            const text = item(list, "channel-section-text")
            const secret = item(list, "channel-section-secret")
            const voice = item(list, "channel-section-voice")
            verify(text.y < secret.y && secret.y < voice.y)
            compare(findChild(secret, "section-label-text").text, "SECRET CHANNELS")
            Theme.language = "tr"
            tryCompare(findChild(voice, "section-label-text"), "text", "SES KANALLARI")
        }

        function test_onlyVoiceChannelsShowOnlyTheirSection() {
            const list = openList({ only: "voice" })
            item(list, "channel-section-voice")
            verify(findChild(list, "channel-section-text") === null)
            verify(findChild(list, "channel-section-secret") === null)
        }

        function test_eachRowShowsItsMark_data() {
            return [
                { tag: "unread", name: "channel-dot-c-random", text: "" },
                { tag: "mentions", name: "channel-badge-c-news", text: "2" },
                { tag: "mentions in a secret channel", name: "channel-badge-x-plans", text: "1" },
                { tag: "readers of a channel not read", name: "channel-readers-x-vault", text: "2",
                  spoken: "2 readers" },
                { tag: "people in a voice channel", name: "channel-occupants-v-lounge", text: "3",
                  spoken: "3 in channel" },
            ]
        }
        function test_eachRowShowsItsMark(data) {
            const list = openList({})
            const mark = item(list, data.name)
            if (data.text.length > 0)
                compare(mark.text !== undefined ? mark.text : mark.shownText, data.text)
            if (data.spoken)
                compare(mark.Accessible.name, data.spoken)
        }

        function test_quietRowsShowNoMark_data() {
            return [
                { tag: "silenced unread", id: "c-quiet" },
                { tag: "read", id: "c-general" },
                { tag: "empty voice", id: "v-stage" },
            ]
        }
        function test_quietRowsShowNoMark(data) {
            const list = openList({})
            item(list, "channel-item-" + data.id)
            for (const name of ["channel-dot-", "channel-badge-", "channel-occupants-", "channel-readers-"]) {
                const mark = findChild(list, name + data.id)
                verify(mark === null || !mark.visible, name)
            }
        }

        function test_aVoiceRowListsWhoIsInside() {
            const list = openList({})
            const roster = item(list, "channel-roster-v-lounge")
            verify(roster.height > 0)
            compare(item(list, "channel-item-v-lounge").height, 28)
            verify(findChild(list, "channel-roster-v-stage") === null || !findChild(list, "channel-roster-v-stage").visible)
        }

        function test_collapsingASectionKeepsOnlyTheSelectedRow() {
            const list = openList({})
            item(list, "channel-item-c-random")
            mouseClick(item(list, "channel-section-toggle-text"))
            tryVerify(() => ChannelListScreens.isCollapsed("text"))
            tryVerify(() => findChild(list, "channel-item-c-random") === null)
            item(list, "channel-item-c-general")
            compare(findChild(item(list, "channel-section-text"), "channel-section-chevron").name, "chevron_right")
            mouseClick(item(list, "channel-section-toggle-text"))
            item(list, "channel-item-c-random")
        }

        function test_theHeaderMenuCollapsesToo() {
            const list = openList({})
            mouseClick(item(list, "channel-section-toggle-voice"), 20, 10, Qt.RightButton)
            inOverlay("new-voice-channel")
            mouseClick(inOverlay("section-collapse"))
            tryVerify(() => ChannelListScreens.isCollapsed("voice"))
            tryVerify(() => findChild(list, "channel-item-v-lounge") === null)
        }

        function test_aTapOpensAChannel_data() {
            return [
                { tag: "text", id: "c-random", opens: true },
                { tag: "secret channel read", id: "x-plans", opens: true },
                { tag: "secret channel not read", id: "x-vault", opens: false },
            ]
        }
        function test_aTapOpensAChannel(data) {
            const list = openList({})
            mouseClick(item(list, "channel-item-" + data.id))
            if (data.opens) {
                tryCompare(openedSpy, "count", 1)
                compare(openedSpy.signalArguments[0][0], data.id)
            } else {
                wait(0)
                compare(openedSpy.count, 0)
            }
        }

        function test_renameSendsTheTrimmedName_data() {
            return [
                { tag: "new name", typed: "  lobby ", sent: "rename c-general lobby" },
                { tag: "unchanged", typed: "", sent: "rename c-general general" },
            ]
        }
        function test_renameSendsTheTrimmedName(data) {
            const list = openList({})
            mouseClick(rowMenu(list, "c-general", "channel-rename"))
            const field = inOverlay("name-form-field")
            compare(field.text, "general")
            if (data.typed.length > 0) {
                field.selectAll()
                field.forceActiveFocus()
                for (let i = 0; i < data.typed.length; ++i)
                    keyClick(data.typed[i])
            }
            mouseClick(inOverlay("name-form-save"))
            tryVerify(() => ChannelListScreens.requests() === data.sent, 2000, ChannelListScreens.requests())
        }

        function test_aSecretChannelIsDeletedOnlyWithItsName() {
            const list = openList({})
            mouseClick(rowMenu(list, "x-plans", "channel-delete"))
            const typed = inOverlay("confirm-dialog-typed")
            const confirm = inOverlay("confirm-dialog-confirm")
            verify(!confirm.enabled)
            typed.forceActiveFocus()
            for (const c of "plan")
                keyClick(c)
            verify(!confirm.enabled, "a wrong name")
            keyClick("s")
            verify(confirm.enabled)
            mouseClick(confirm)
            tryVerify(() => ChannelListScreens.requests() === "delete x-plans", 2000, ChannelListScreens.requests())
        }

        function test_deletingAVoiceChannelWarnsOfThePeopleInside() {
            const list = openList({})
            mouseClick(rowMenu(list, "v-lounge", "channel-delete"))
            const body = inOverlay("confirm-dialog-body")
            verify(body.text.endsWith("\n\n3 people are in this voice channel right now and will be disconnected."))
            mouseClick(inOverlay("confirm-dialog-cancel"))
            wait(0)
            compare(ChannelListScreens.requests(), "")
        }

        function test_moveDownReordersWithinTheKind() {
            const list = openList({})
            rowMenu(list, "c-general", "channel-move-down")
            verify(findChild(root.overlay, "channel-move-up") === null)
            mouseClick(inOverlay("channel-move-down"))
            tryVerify(() => ChannelListScreens.requests() === "reorder c-random,c-general,c-news,c-quiet,x-plans,x-vault,v-lounge,v-stage", 2000, ChannelListScreens.requests())
        }

        function test_aMemberWhoMayNotManageFindsOnlyNotifications() {
            const list = openList({ manage: false })
            rowMenu(list, "c-general", "channel-notifications")
            for (const key of ["channel-rename", "channel-delete", "channel-move-down"])
                verify(findChild(root.overlay, key) === null, key)
        }

        // A new secret channel is made by its own form: the section's menu
        // and the background's hand it to the list's owner, for managers only.
        function test_aNewSecretChannelIsAskedOfTheOwner_data() {
            return [
                { tag: "section menu", manage: true, background: false },
                { tag: "background menu", manage: true, background: true },
                { tag: "member", manage: false, background: false },
            ]
        }
        function test_aNewSecretChannelIsAskedOfTheOwner(data) {
            const list = openList({ manage: data.manage })
            creationSpy.target = list
            creationSpy.clear()
            if (data.background)
                mouseClick(item(list, "server-channel-list-background"), 40, list.height - 20, Qt.RightButton)
            else
                mouseClick(item(list, "channel-section-toggle-secret"), 20, 10, Qt.RightButton)
            if (!data.manage) {
                inOverlay("section-collapse")
                verify(findChild(root.overlay, "new-secret-channel") === null)
                return
            }
            const entry = inOverlay("new-secret-channel")
            compare(entry.verb.label, "New secret channel")
            mouseClick(entry)
            tryCompare(creationSpy, "count", 1)
            compare(creationSpy.signalArguments[0][0], "secret")
            verify(ChannelListScreens.requests().indexOf("create") < 0)
        }

        function test_anEmptyServerSaysSo_data() {
            return [
                { tag: "manager", manage: true, body: "Add one from the server menu." },
                { tag: "member", manage: false, body: "" },
            ]
        }
        function test_anEmptyServerSaysSo(data) {
            const list = openList({ empty: true, manage: data.manage })
            const empty = item(list, "server-channel-list-empty")
            compare(empty.title, "No channels yet")
            compare(empty.body, data.body)
        }

        function test_aRevealedChannelScrollsIntoTheMiddleOnTheClock() {
            const facade = ChannelListScreens.open({})
            const list = createTemporaryObject(listComponent, root, { facade: facade, height: 160 })
            list.anchors.fill = undefined
            list.width = 300
            list.height = 160
            revealedSpy.target = list
            revealedSpy.clear()
            const rows = item(list, "server-channel-list-rows")
            item(list, "channel-item-c-general")
            list.revealId = "v-stage"
            tryCompare(revealedSpy, "count", 1)
            ChannelScreens.advance(90)
            const halfway = rows.contentY
            verify(halfway > 0, "moving")
            ChannelScreens.advance(90)
            wait(0)
            const row = item(list, "reveal-v-stage")
            const middle = row.y + row.height / 2 - rows.contentY
            verify(rows.contentY > halfway)
            verify(Math.abs(middle - rows.height / 2) < 1 || rows.contentY === rows.contentHeight - rows.height,
                   "centred, or as far as the list goes")
        }

        function test_aFailedRefreshShowsTheBarOverTheRows() {
            const list = openList({ failure: true })
            const bar = item(list, "server-channel-list-sync-bar")
            compare(bar.text, "Couldn't reach the server.")
            item(list, "channel-item-c-general")
        }

        // ------------------------------------------------------------ levels

        function openBell(setup) {
            const list = openList(setup || {})
            const bell = createTemporaryObject(bellComponent, root, {
                x: 200, y: 10, levels: list.facade.levels, channelId: "c-random", channelName: "random" })
            mouseClick(bell)
            return bell
        }

        function test_choosingALevelClosesThePopoverAndSavesIt_data() {
            return [
                { tag: "mentions", key: "level-mentions", saved: "c-random mentions_only" },
                { tag: "default", key: "level-inherit", saved: "c-random inherit" },
            ]
        }
        function test_choosingALevelClosesThePopoverAndSavesIt(data) {
            const bell = openBell()
            tryVerify(() => bell.active)
            const current = inOverlay("level-mentions")
            verify(current.selected, "the current level is ticked")
            verify(!inOverlay("level-every").selected)
            compare(inOverlay("level-inherit").label, "Default")
            mouseClick(inOverlay(data.key))
            tryVerify(() => findChild(root.overlay, "level-popover") === null)
            tryVerify(() => !bell.active)
            tryVerify(() => ChannelListScreens.levelWrites() === data.saved, 2000, ChannelListScreens.levelWrites())
        }

        function test_aFailedSaveShowsTheLine() {
            openBell({ failWrites: true })
            mouseClick(inOverlay("level-never"))
            tryCompare(Toasts, "text", "Couldn't save. Try again.")
        }

        function test_aFailedReadOffersTheRetryRow() {
            openBell({ failReads: true })
            const retry = inOverlay("level-retry")
            compare(retry.label, "Couldn't load. Try again")
            verify(findChild(root.overlay, "level-every") === null || !findChild(root.overlay, "level-every").visible)
            ChannelListScreens.failLevelReads(false)
            mouseClick(retry)
            inOverlay("level-every")
        }

        function test_theTurkishPopoverWhileLoading() {
            Theme.language = "tr"
            const list = openList({})
            ChannelListScreens.holdLevelReads()
            const bell = createTemporaryObject(bellComponent, root, {
                x: 200, y: 10, levels: list.facade.levels, channelId: "c-random", channelName: "random" })
            mouseClick(bell)
            compare(inOverlay("level-loading").text, "Yükleniyor…")
            inOverlay("level-heading")
            ChannelListScreens.releaseLevelReads()
            compare(inOverlay("level-every").label, "Her mesaj")
        }

        function test_theRowMenuOpensThePopover() {
            const list = openList({})
            mouseClick(rowMenu(list, "c-random", "channel-notifications"))
            mouseClick(inOverlay("level-every"))
            tryVerify(() => ChannelListScreens.levelWrites() === "c-random every_message", 2000, ChannelListScreens.levelWrites())
        }
    }
}
