import QtQuick
import QtTest
import Kavru.Design
import Kavru.YourBots

// The bots page: rows with their status and server count, the head row,
// the revoked and limit lines, and a failed first load with its retry.
Item {
    id: root
    width: 720
    height: 640

    Component {
        id: pageComponent
        YourBotsPage { anchors.fill: parent }
    }

    TestCase {
        name: "YourBots"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en" }

        function open(bots, limit, revoked, fails) {
            const facade = YourBotsScreens.page(bots, limit, revoked, fails)
            return createTemporaryObject(pageComponent, root, { facade: facade })
        }

        function test_rowsShowStatusAndServers() {
            const page = open([
                { id: "b1", username: "helper_bot", name: "Helper", servers: 1, connected: true },
                { id: "b2", username: "quiet_bot", name: "Quiet", servers: 3 },
                { id: "b3", username: "off_bot", name: "Off", servers: 0, connected: true, record: true },
            ], 5, false, false)
            const row = findChild(page, "your-bots-row-helper_bot")
            tryVerify(() => row !== null && row.visible)
            compare(row.subtitle, "@helper_bot · in 1 server")
            compare(findChild(page, "your-bots-row-quiet_bot").subtitle, "@quiet_bot · in 3 servers")
            compare(findChild(page, "your-bots-count").text, "3 of 5")
            verify(findChild(page, "your-bots-new").enabled)
            verify(!findChild(page, "your-bots-limit").visible)
            verify(!findChild(page, "your-bots-revoked").visible)
            mouseClick(row)
            tryCompare(YourBotsScreens, "opened", "b1")
            Theme.language = "tr"
            tryVerify(() => findChild(page, "your-bots-row-helper_bot").subtitle === "@helper_bot · 1 sunucuda")
            compare(findChild(page, "your-bots-count").text, "3/5")
            compare(page.facade.bots[2].statusLabel, "Kavru tarafından kapatıldı")
        }

        function test_headAndLinesFollowLimitAndRevoked() {
            const cases = [
                { limit: 0, revoked: false, count: "0 of 0", canMake: false, revokedLine: false,
                  limitLine: "You've reached the limit of 0 bots" },
                { limit: 0, revoked: true, count: "0 of 0", canMake: false, revokedLine: true, limitLine: "" },
                { limit: 2, revoked: true, count: "0 of 2", canMake: false, revokedLine: true, limitLine: "" },
                { limit: 1, revoked: false, count: "0 of 1", canMake: true, revokedLine: false, limitLine: "" },
            ]
            for (const c of cases) {
                const page = open([], c.limit, c.revoked, false)
                const count = findChild(page, "your-bots-count")
                tryCompare(count, "text", c.count)
                tryVerify(() => findChild(page, "your-bots-list").visible)
                compare(findChild(page, "your-bots-new").enabled, c.canMake, JSON.stringify(c))
                compare(findChild(page, "your-bots-revoked").visible, c.revokedLine, JSON.stringify(c))
                compare(findChild(page, "your-bots-limit").visible, c.limitLine.length > 0, JSON.stringify(c))
                if (c.limitLine.length > 0) compare(page.facade.limitLine, c.limitLine)
                page.destroy()
            }
        }

        function test_failedFirstLoadOffersARetry() {
            const page = open([{ id: "b1", username: "helper_bot", name: "Helper", servers: 1 }], 3, false, true)
            const failure = findChild(page, "your-bots-failure")
            tryVerify(() => failure.visible)
            verify(!findChild(page, "your-bots-list").visible)
            compare(findChild(page, "your-bots-failure-text").text, page.facade.failureLine)
            verify(page.facade.failureLine.length > 0)
            YourBotsScreens.heal()
            mouseClick(findChild(page, "your-bots-retry"))
            tryVerify(() => findChild(page, "your-bots-list").visible)
            verify(findChild(page, "your-bots-row-helper_bot") !== null)
        }

        function test_newBotSheetMakesAndOpensTheBot() {
            const page = open([], 2, false, false)
            const button = findChild(page, "your-bots-new")
            tryVerify(() => button.visible && button.enabled)
            mouseClick(button)
            let name = null
            tryVerify(() => (name = findChild(root.Window.contentItem, "new-bot-display-name")) !== null && name.visible)
            compare(findChild(root.Window.contentItem, "new-bot-count").text, "1 of 2")
            const create = findChild(root.Window.contentItem, "new-bot-create")
            verify(!create.enabled)
            name.forceActiveFocus()
            keyClick(Qt.Key_H, Qt.ShiftModifier)
            keyClick(Qt.Key_I)
            const handle = findChild(root.Window.contentItem, "new-bot-username")
            handle.forceActiveFocus()
            for (const k of [Qt.Key_B, Qt.Key_O, Qt.Key_Space, Qt.Key_T]) keyClick(k, Qt.ShiftModifier)
            compare(handle.text, "bot")
            compare(handle.cursorPosition, 3)
            tryVerify(() => create.enabled)
            mouseClick(create)
            tryCompare(YourBotsScreens, "opened", "B-bot")
            tryVerify(() => findChild(root.Window.contentItem, "new-bot-create") === null)
        }

        function test_backLeavesThePage() {
            const page = open([], 1, false, false)
            const before = YourBotsScreens.backs
            mouseClick(findChild(page, "your-bots-back"))
            compare(YourBotsScreens.backs, before + 1)
        }
    }
}
