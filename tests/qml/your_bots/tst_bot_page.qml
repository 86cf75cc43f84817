import QtQuick
import QtTest
import Kavru.Design
import Kavru.YourBots

// A bot's page in place of the list: header, fields with Save, asks, the
// add rule, the shown key with Copy and "I've saved it", a new key, and the
// deletion with its confirmation.
Item {
    id: root
    width: 720
    height: 900

    Component {
        id: pageComponent
        YourBotsPage { anchors.fill: parent }
    }

    readonly property var helper: ({
        id: "b1", username: "helper_bot", name: "Helper", servers: 2, about: "Helps.",
        fingerprint: "ab12", asks: ["send_messages"], reason: "To answer",
        commands: '[{"name":"ban","description":"Bans someone","blanks":[{"name":"user","kind":"member","required":true},{"name":"days","kind":"text"}]}]'
    })

    TestCase {
        name: "BotPage"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            Theme.language = "en"
            YourBotsScreens.refuse("")
        }

        // Scrolls the page so that `item` can be clicked.
        function reveal(page, item) {
            const flick = findChild(page, "bot-page-scroll")
            const at = item.mapToItem(flick.contentItem, 0, 0)
            flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
            waitForItemPolished(flick)
            return item
        }

        function openBot(bots, revoked, keyFor) {
            const facade = YourBotsScreens.botPages(bots, revoked, keyFor || "")
            const list = createTemporaryObject(pageComponent, root, { facade: facade })
            const row = findChild(list, "your-bots-row-" + bots[0].username)
            tryVerify(() => row !== null && row.visible)
            mouseClick(row)
            let page = null
            tryVerify(() => (page = findChild(list, "bot-page-" + bots[0].id)) !== null && page.visible)
            return { list: list, page: page }
        }

        function test_headerSectionsAndRename() {
            const { list, page } = openBot([helper], false)
            compare(findChild(page, "bot-page-subtitle").text, "@helper_bot · in 2 servers")
            for (const key of ["bot-page-profile", "bot-page-adding", "bot-page-asks", "bot-page-commands",
                               "bot-page-secret-key", "bot-page-delete"])
                verify(findChild(page, key) !== null, key)
            compare(findChild(page, "bot-page-username").text, "@helper_bot")
            compare(findChild(page, "bot-page-fingerprint").text, "•••• ab12")
            compare(findChild(page, "bot-page-commands-count").text,
                    "Your program sends this list when it starts. 1 of 50.")
            verify(findChild(page, "bot-page-command-ban") !== null)
            verify(findChild(page, "secret-key-box") === null)
            verify(!findChild(page, "bot-page-switch-off-reason").visible)

            const name = findChild(page, "bot-page-display-name")
            verify(findChild(page, "bot-page-display-name-save") === null
                   || !findChild(page, "bot-page-display-name-save").visible)
            name.forceActiveFocus()
            name.selectAll()
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_A)
            const save = findChild(page, "bot-page-display-name-save")
            tryVerify(() => save.visible && save.enabled)
            compare(findChild(page, "bot-page-display-name-counter").text, "2/32")
            mouseClick(save)
            tryCompare(YourBotsScreens, "lastCall", 'update b1 {"display_name":"za"}')
            tryVerify(() => !save.visible)
            compare(findChild(page, "bot-page-subtitle").text, "@helper_bot · in 2 servers")

            Theme.language = "tr"
            tryCompare(findChild(page, "bot-page-subtitle"), "text", "@helper_bot · 2 sunucuda")
            compare(findChild(page, "bot-page-delete").text, "za botunu sil")
        }

        function test_asksRuleAndReason() {
            const { list, page } = openBot([helper], false)
            verify(findChild(page, "bot-page-ask-administrator") === null)
            const send = findChild(page, "bot-page-ask-send_messages")
            verify(send.checked)
            mouseClick(reveal(page, findChild(page, "bot-page-ask-kick_members")))
            tryCompare(YourBotsScreens, "lastCall", 'update b1 {"ask":{"permissions":["kick_members","send_messages"]}}')
            tryVerify(() => findChild(page, "bot-page-ask-kick_members").checked)
            verify(!findChild(page, "bot-page-ask-reason").visible)
            mouseClick(reveal(page, findChild(page, "bot-page-ask-read-all")))
            tryCompare(YourBotsScreens, "lastCall", 'update b1 {"ask":{"read_all":true}}')
            tryCompare(findChild(page, "bot-page-ask-reason"), "text", "To answer")

            YourBotsScreens.refuse("NOT_FOUND")
            const onlyMe = findChild(page, "bot-page-who-only-me")
            mouseClick(reveal(page, onlyMe))
            tryCompare(YourBotsScreens, "lastCall", 'update b1 {"who_can_add":"only_me"}')
            tryVerify(() => !onlyMe.checked)
            verify(findChild(page, "bot-page-who-anyone").checked)
        }

        function test_shownKeyCopiesAndGoes() {
            const { list, page } = openBot([helper], false, "b1")
            let box = null
            tryVerify(() => (box = findChild(page, "secret-key-box")) !== null)
            const keyText = findChild(page, "secret-key-text").text
            const fingerprint = findChild(page, "bot-page-fingerprint").text
            verify(keyText.indexOf(":b1:") > 0)
            const copy = findChild(page, "secret-key-copy")
            tryVerify(() => copy.visible && copy.width > 0)
            waitForItemPolished(copy.parent)
            mouseClick(reveal(page, copy))
            tryCompare(YourBotsScreens, "clipboard", keyText)
            compare(findChild(page, "secret-key-copy").iconName, "check")
            mouseClick(reveal(page, findChild(page, "bot-page-new-secret-key")))
            tryVerify(() => findChild(page, "secret-key-text") !== null
                            && findChild(page, "secret-key-text").text !== keyText)
            compare(findChild(page, "secret-key-copy").iconName, "content_copy")
            verify(findChild(page, "bot-page-fingerprint").text !== fingerprint)
            mouseClick(reveal(page, findChild(page, "secret-key-saved")))
            tryVerify(() => findChild(page, "secret-key-box") === null)
        }

        function test_revokedMakerSeesNoNewKeyButMayDelete() {
            const { list, page } = openBot([helper], true)
            verify(!findChild(page, "bot-page-new-secret-key").visible)
            verify(findChild(page, "bot-page-fingerprint").visible)
            verify(!findChild(page, "bot-page-ask-send_messages").enabled)
            verify(!findChild(page, "bot-page-who-only-me").enabled)
            verify(!findChild(page, "bot-page-add-link-copy").enabled)
            verify(!findChild(page, "bot-page-display-name").enabled)
            verify(findChild(page, "bot-page-delete").enabled)
        }

        function test_deleteAsksThenReturnsToTheList() {
            const { list, page } = openBot([helper, { id: "b2", username: "other_bot", name: "Other" }], false)
            const del = findChild(page, "bot-page-delete")
            compare(del.text, "Delete Helper")
            mouseClick(reveal(page, del))
            let cancel = null
            tryVerify(() => (cancel = findChild(root.Window.contentItem, "confirm-dialog-cancel")) !== null && cancel.visible)
            mouseClick(cancel)
            tryVerify(() => findChild(root.Window.contentItem, "confirm-dialog-cancel") === null)
            verify(YourBotsScreens.lastCall.indexOf("delete") < 0)
            mouseClick(reveal(page, del))
            let confirm = null
            tryVerify(() => (confirm = findChild(root.Window.contentItem, "bot-page-delete-confirm")) !== null && confirm.visible)
            mouseClick(confirm)
            tryCompare(YourBotsScreens, "lastCall", "delete b1")
            tryVerify(() => findChild(list, "bot-page-b1") === null)
            tryVerify(() => findChild(list, "your-bots-row-other_bot") !== null)
            verify(findChild(list, "your-bots-row-helper_bot") === null)
        }

        function test_switchOffReasonTrimmedOrHidden() {
            const cases = [
                { reason: "  spam  ", shown: true, text: "spam" },
                { reason: "   ", shown: false, text: "" },
            ]
            for (const c of cases) {
                const bot = Object.assign({}, helper, { switchOff: c.reason })
                const { list, page } = openBot([bot], false)
                const line = findChild(page, "bot-page-switch-off-reason")
                compare(line.visible, c.shown, JSON.stringify(c))
                compare(line.text, c.text)
                list.destroy()
            }
        }
    }
}
