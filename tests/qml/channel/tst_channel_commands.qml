import QtQuick
import QtTest
import Kavru.Design
import Kavru.Channel

// The slash menu, the mention picker and the command form as a person uses
// them: typing "/" and "@" in the composer, the arrows, Enter, Tab and
// Escape, clicks on rows and picker options, and the form's Enter.
Item {
    id: root
    width: 900
    height: 1000

    Component { id: viewComponent; ChannelView { anchors.fill: parent } }
    Component { id: mentionTextComponent; MentionText { width: 300 } }

    TestCase {
        name: "ChannelCommands"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ChannelScreens.close()
            ChannelScreens.setChannelsFail(false)
            // The pointer rests away from the lists.
            mouseMove(root, 1, 1)
        }
        function cleanup() { Theme.language = "en" }

        function openView(setup) {
            const facade = ChannelScreens.open(Object.assign({ commands: true, wide: true }, setup || {}))
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            shown(view, "channel-composer")
            // The view's follow of the channel's ready state lands.
            wait(0)
            return view
        }
        function field(view) { return findChild(view, "composer-field") }
        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 3000, name)
            return found
        }
        function type(view, text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }
        function typeInComposer(view, text) {
            field(view).forceActiveFocus()
            type(view, text)
        }
        // The command rows of the slash menu, top to bottom, and which is lit.
        function slashRows(view) {
            const menu = findChild(view, "slash-menu")
            if (!menu.visible)
                return "hidden"
            return menu.items.filter(i => !i.heading)
                             .map(i => (i.row === menu.highlight ? "*" : "") + i.command).join(" ")
        }
        function mentionRows(view) {
            const picker = findChild(view, "mention-picker")
            if (!picker.visible)
                return "hidden"
            return picker.items.map((m, i) => (i === picker.highlight ? "*" : "") + m.label).join(",")
        }

        function test_slashListsTheMatchingCommandsGroupedByBot_data() {
            return [
                { tag: "slash alone", text: "/", rows: "*/roll /coin /vote /remind /weigh" },
                { tag: "command start", text: "/r", rows: "*/roll /remind" },
                { tag: "capitals fold", text: "/RO", rows: "*/roll" },
                { tag: "bot username", text: "/poll", rows: "*/vote" },
                { tag: "display name word", text: "/mas", rows: "*/vote" },
                { tag: "exact name after a space", text: "/ro ", rows: "hidden" },
                { tag: "not at the start", text: "hello /roll", rows: "hidden" },
            ]
        }
        function test_slashListsTheMatchingCommandsGroupedByBot(data) {
            const view = openView()
            typeInComposer(view, data.text)
            compare(field(view).text, data.text)
            compare(slashRows(view), data.rows)
        }

        function test_headingsNameBotsThatAreNotConnected_data() {
            return [
                { tag: "en", language: "en", poll: "switched off", helper: "offline" },
                { tag: "tr", language: "tr", poll: "kapatıldı", helper: "çevrimdışı" },
            ]
        }
        function test_headingsNameBotsThatAreNotConnected(data) {
            Theme.language = data.language
            const view = openView()
            typeInComposer(view, "/")
            const menu = shown(view, "slash-menu")
            compare(findChild(findChild(menu, "slash-menu-bot-bot2"), "slash-menu-bot-state").text, data.poll)
            compare(findChild(findChild(menu, "slash-menu-bot-bot3"), "slash-menu-bot-state").text, data.helper)
            verify(!findChild(findChild(menu, "slash-menu-bot-bot1"), "slash-menu-bot-state").visible)
            verify(menu.height <= 320)
        }

        function test_arrowsWrapAndEscapeHidesUntilTheQueryChanges() {
            const view = openView()
            typeInComposer(view, "/r")
            tryVerify(() => slashRows(view) === "*/roll /remind")
            keyClick(Qt.Key_Up)
            compare(slashRows(view), "/roll */remind")
            keyClick(Qt.Key_Down)
            compare(slashRows(view), "*/roll /remind")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(slashRows(view), "*/roll /remind")
            // Escape hides the menu; another character shows it, deleting it
            // brings back the dismissed query, which stays hidden.
            keyClick(Qt.Key_Escape)
            compare(slashRows(view), "hidden")
            compare(field(view).text, "/r")
            keyClick("e")
            compare(slashRows(view), "*/remind")
            keyClick(Qt.Key_Backspace)
            compare(slashRows(view), "hidden")
        }

        function test_aHighlightOfALongerListIsClampedWhenItShrinks() {
            const view = openView()
            typeInComposer(view, "/")
            keyClick(Qt.Key_Up)
            compare(slashRows(view), "/roll /coin /vote /remind */weigh")
            // The box holds at most 320 px; the lit last row scrolls into it.
            const menu = findChild(view, "slash-menu")
            const weigh = findChild(menu, "slash-command-bot3-weigh")
            verify(menu.height <= 320)
            tryVerify(() => {
                const at = weigh.mapToItem(menu, 0, 0)
                return at.y >= 0 && at.y + weigh.height <= menu.height
            })
            // The same query key keeps the moved row; a new key starts on row 0.
            keyClick("r")
            compare(slashRows(view), "*/roll /remind")
        }

        function test_enterOrTabPicksTheHighlightedCommand_data() {
            return [{ tag: "enter", key: Qt.Key_Return }, { tag: "tab", key: Qt.Key_Tab }]
        }
        function test_enterOrTabPicksTheHighlightedCommand(data) {
            const view = openView()
            typeInComposer(view, "/c")
            tryVerify(() => slashRows(view) === "*/coin")
            keyClick(data.key)
            const form = shown(view, "command-form")
            compare(findChild(form, "command-form-title").text, "/coin · Dice")
            verify(findChild(view, "channel-composer") === null)
            verify(!findChild(view, "slash-menu").visible)
            // A command without blanks is ready: Enter sends it.
            tryVerify(() => form.activeFocus)
            keyClick(Qt.Key_Return)
            compare(ChannelScreens.lastCommand(), "/coin {}")
            shown(view, "channel-composer")
            compare(field(view).text, "")
        }

        function test_aClickPicksAndTheCloseButtonBringsTheComposerBack() {
            const view = openView()
            typeInComposer(view, "/")
            const menu = shown(view, "slash-menu")
            const vote = findChild(menu, "slash-command-bot2-vote")
            mouseMove(vote, 10, 10)
            tryVerify(() => slashRows(view) === "/roll /coin */vote /remind /weigh")
            mouseClick(vote)
            const form = shown(view, "command-form")
            compare(findChild(form, "command-form-title").text, "/vote · Poll Master")
            mouseClick(findChild(form, "command-form-close"))
            shown(view, "channel-composer")
            compare(ChannelScreens.lastCommand(), "")
        }

        // Typed in full with a space, the command opens at once; the number
        // goes into its first blank, which has the focus; Enter sends.
        function test_rollTwentyOpensTheFormAndEnterSends() {
            const view = openView()
            // The form opens at the first space; what follows goes into its
            // focused number blank, which keeps only the number.
            typeInComposer(view, "/roll 20 ")
            const form = shown(view, "command-form")
            const sides = findChild(form, "command-blank-sides")
            tryCompare(sides, "text", "20")
            verify(sides.activeFocus)
            // The optional blank waits behind "More · ".
            compare(findChild(form, "command-form-more").text, "More · times")
            verify(findChild(form, "command-blank-times") === null)
            keyClick(Qt.Key_Return)
            compare(ChannelScreens.lastCommand(), "/roll {\"sides\":20}")
            shown(view, "channel-composer")
        }

        // A sent command waits under the list at once; the bot's answer takes
        // its place, in the channel or only for the user.
        function test_aSentCommandWaitsUntilTheBotAnswers_data() {
            return [
                { tag: "public", privately: false, row: "channel-row-500" },
                { tag: "private", privately: true, row: "channel-row-private-answer-1" },
            ]
        }
        function test_aSentCommandWaitsUntilTheBotAnswers(data) {
            const view = openView()
            typeInComposer(view, "/roll 20 ")
            shown(view, "command-form")
            keyClick(Qt.Key_Return)
            const lines = findChild(view, "channel-asker-lines")
            tryVerify(() => findChild(lines, "asker-line-text") !== null)
            compare(findChild(lines, "asker-line-text").text, "Waiting for Dice… /roll")
            ChannelScreens.answerLastCommand("Rolled 17.", data.privately)
            tryVerify(() => findChild(lines, "asker-line-text") === null)
            const list = findChild(view, "channel-list")
            tryVerify(() => findChild(list, data.row) !== null)
            compare(findChild(list, data.row).row.text, "Rolled 17.")
            compare(findChild(list, data.row).row.kind, data.privately ? "private" : "message")
        }

        // Text after the command name, in one change (a paste), fills a
        // number blank; a blank of another kind stays empty.
        function test_thePastedRestFillsTheFirstBlank_data() {
            return [
                { tag: "number", text: "/roll 20", blank: "command-blank-sides", shows: "20" },
                { tag: "text", text: "/vote lunch?", blank: "command-blank-question", shows: "lunch?" },
                { tag: "kg", text: "/weigh 2.5", blank: "command-blank-kg", shows: "2.5" },
            ]
        }
        function test_thePastedRestFillsTheFirstBlank(data) {
            const view = openView()
            view.facade.composer.controller.setValue(data.text, data.text.length, data.text.length)
            const form = shown(view, "command-form")
            tryCompare(findChild(form, data.blank), "text", data.shows)
        }

        function test_numberBlanksTakeOnlySignsDigitsAndSeparators() {
            const view = openView()
            typeInComposer(view, "/roll ")
            const form = shown(view, "command-form")
            const sides = findChild(form, "command-blank-sides")
            tryVerify(() => sides.activeFocus)
            type(view, "1x2.5")
            compare(sides.text, "12.5")
            // Not a whole number: the outline turns to the error colour, send
            // stays off, and Enter keeps the focus on the blank.
            verify(sides.error)
            verify(!findChild(form, "command-form-send").enabled)
            keyClick(Qt.Key_Return)
            compare(ChannelScreens.lastCommand(), "")
            verify(sides.activeFocus)
        }

        function test_enterGoesToTheFirstMissingBlankThenOpensItsPicker() {
            const view = openView()
            typeInComposer(view, "/vote Lunch where?")
            const form = shown(view, "command-form")
            const who = findChild(form, "command-blank-who")
            tryCompare(findChild(form, "command-blank-question"), "text", "Lunch where?")
            // The question is done; Enter moves on to the member blank...
            findChild(form, "command-blank-question").forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => who.activeFocus)
            // ...and there opens its picker, with a search from nine members.
            keyClick(Qt.Key_Return)
            const picker = shown(root.Window.window.contentItem, "command-picker")
            const search = shown(picker, "command-picker-search")
            search.text = "ir"
            tryVerify(() => findChild(picker, "command-pick-u-irmak") !== null)
            verify(findChild(picker, "command-pick-u-alice") === null)
            mouseClick(findChild(picker, "command-pick-u-irmak"))
            tryVerify(() => findChild(root.Window.window.contentItem, "command-picker") === null)
            tryCompare(findChild(who, "command-blank-shown"), "text", "İrmak")
            verify(findChild(form, "command-form-send").enabled)
            mouseClick(findChild(form, "command-form-send"))
            compare(ChannelScreens.lastCommand(), "/vote {\"question\":\"Lunch where?\",\"who\":\"u-irmak\"}")
        }

        function test_anOptionalPickIsClearedWithItsButton() {
            const view = openView()
            typeInComposer(view, "/vote ")
            const form = shown(view, "command-form")
            mouseClick(findChild(form, "command-form-more"))
            const colour = shown(form, "command-blank-colour")
            verify(!findChild(colour, "command-blank-clear").visible)
            waitForRendering(form)
            mouseClick(colour)
            const picker = shown(root.Window.window.contentItem, "command-picker")
            verify(!findChild(picker, "command-picker-search").visible)
            mouseClick(shown(picker, "command-pick-green"))
            tryCompare(findChild(colour, "command-blank-shown"), "text", "green")
            const clear = findChild(colour, "command-blank-clear")
            verify(clear.visible)
            mouseClick(clear)
            tryCompare(findChild(colour, "command-blank-shown"), "text", "Colour of the poll")
            // A required pick never offers the clear button.
            verify(!findChild(findChild(form, "command-blank-who"), "command-blank-clear").visible)
        }

        function test_theChannelPickerSaysWhenItsListFailed() {
            ChannelScreens.setChannelsFail(true)
            const view = openView()
            typeInComposer(view, "/vote ")
            const form = shown(view, "command-form")
            mouseClick(findChild(form, "command-form-more"))
            waitForRendering(form)
            mouseClick(shown(form, "command-blank-where"))
            const picker = shown(root.Window.window.contentItem, "command-picker")
            tryCompare(shown(picker, "command-picker-line"), "text", "Couldn't load this list. Try again.")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(root.Window.window.contentItem, "command-picker") === null)
            ChannelScreens.setChannelsFail(false)
            mouseClick(findChild(form, "command-blank-where"))
            const again = shown(root.Window.window.contentItem, "command-picker")
            mouseClick(shown(again, "command-pick-c1"))
            tryCompare(findChild(findChild(form, "command-blank-where"), "command-blank-shown"), "text", "#general")
        }

        function test_escapeClosesTheForm() {
            const view = openView()
            typeInComposer(view, "/roll ")
            shown(view, "command-form")
            keyClick(Qt.Key_Escape)
            shown(view, "channel-composer")
            compare(ChannelScreens.lastCommand(), "")
            // The field has the focus back, empty.
            tryVerify(() => field(view).activeFocus)
            compare(field(view).text, "")
        }

        function test_theMenuStaysAwayWithoutCommands() {
            const view = openView({ quietBots: true })
            typeInComposer(view, "/")
            compare(slashRows(view), "hidden")
        }

        function test_atAloneHighlightsNothingAndEnterSends() {
            const view = openView()
            typeInComposer(view, "@")
            compare(mentionRows(view), "alice,Alina,Bob,Carol,Deniz,Dice,Emre,Fatma")
            keyClick(Qt.Key_Return)
            tryVerify(() => ChannelScreens.lastSent() === "channel_send:@")
        }

        function test_mentionPickerKeys_data() {
            return [
                { tag: "tab picks the first", keys: [Qt.Key_Tab], text: "@alice " },
                { tag: "enter picks the first", keys: [Qt.Key_Return], text: "@alice " },
                { tag: "down then enter", keys: [Qt.Key_Down, Qt.Key_Return], text: "@Alina " },
                { tag: "up wraps to the last", keys: [Qt.Key_Up, Qt.Key_Tab], text: "@Alina " },
            ]
        }
        function test_mentionPickerKeys(data) {
            const view = openView()
            typeInComposer(view, "@al")
            tryVerify(() => mentionRows(view) === "*alice,Alina")
            for (const key of data.keys)
                keyClick(key)
            compare(field(view).text, data.text)
            compare(field(view).cursorPosition, data.text.length)
            compare(mentionRows(view), "hidden")
        }

        function test_mentionPickerOffersRolesAndHidesOnEscape() {
            const view = openView()
            typeInComposer(view, "hi @mo")
            tryVerify(() => mentionRows(view) === "*moderators")
            keyClick(Qt.Key_Escape)
            compare(mentionRows(view), "hidden")
            keyClick("d")
            compare(mentionRows(view), "*moderators")
            // An "@" right after a letter opens nothing.
            keyClick(Qt.Key_Escape)
            type(view, " a@b")
            compare(mentionRows(view), "hidden")
        }

        function test_escapeHidesThePickerUntilTheCaretLeavesTheMentionAndComesBack() {
            const view = openView()
            typeInComposer(view, "hi @al")
            tryVerify(() => mentionRows(view) === "*alice,Alina")
            keyClick(Qt.Key_Escape)
            compare(mentionRows(view), "hidden")
            keyClick(Qt.Key_Home)
            compare(mentionRows(view), "hidden")
            keyClick(Qt.Key_End)
            compare(mentionRows(view), "*alice,Alina")
            // A selected range has no query.
            keyClick(Qt.Key_Left, Qt.ShiftModifier)
            compare(mentionRows(view), "hidden")
        }

        function test_everyoneOnlyForThoseWhoMayMentionEveryone_data() {
            return [
                { tag: "may", mayMention: true, rows: "*everyone", picked: "@everyone " },
                { tag: "may not", mayMention: false, rows: "hidden", picked: "@ev" },
            ]
        }
        function test_everyoneOnlyForThoseWhoMayMentionEveryone(data) {
            const view = openView({ mentionEveryone: data.mayMention })
            typeInComposer(view, "@ev")
            compare(mentionRows(view), data.rows)
            keyClick(Qt.Key_Tab)
            compare(field(view).text, data.picked)
        }

        function test_aClickPicksAMention() {
            const view = openView()
            typeInComposer(view, "@i")
            const picker = shown(view, "mention-picker")
            mouseClick(findChild(picker, "mention-candidate-<@u-isik>"))
            compare(field(view).text, "@Işık Tan ")
        }

        function test_mentionTextMarksHandles() {
            const text = createTemporaryObject(mentionTextComponent, root, { content: "hi @alice and @xy, @Bob" })
            compare(text.mentions.filter(r => r.kind === "user").map(r => r.text).join("|"), "@alice")
        }
    }
}
