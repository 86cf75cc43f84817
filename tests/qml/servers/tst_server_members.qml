import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The members page and the user cards as a person uses them: a card's
// verb acting at once, the banned tab with "Unban", no tabs without
// ban_members.
Item {
    id: root
    width: 1000
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        ServerMembersPage { anchors.fill: parent; facade: ServersScreens.serverMembersPage("s1", "Kavru Lab") }
    }

    TestCase {
        name: "ServerMembers"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ServersTest.reset()
            Toasts.clear()
            ServersTest.setMembers([{ id: "me", name: "Ada" }, { id: "u2", name: "Bob" }, { id: "u3", name: "Cem" },
                                    { id: "b1", name: "helper", bot: true }])
            ServersTest.setMemberRoles([{ id: "mods", name: "Mods", position: 2, separate: true, color: 0x3498DB },
                                        { id: "crew", name: "Crew", position: 1 }],
                                       { u2: ["mods", "crew"] }, ["me"], [{ id: "x2", name: "Troll" }])
        }


        // The visible item of that name (closed menus may linger unseen).
        function visibleChild(parent, name) {
            if (!parent) return null
            const kids = parent.children || []
            for (let i = 0; i < kids.length; ++i) {
                const kid = kids[i]
                if (!kid.visible) continue
                if (kid.objectName === name) return kid
                const found = visibleChild(kid, name)
                if (found) return found
            }
            return null
        }

        function shown(parent, name) {
            const item = findChild(parent, name)
            return item !== null && item.visible
        }
        function makePage(permissions) {
            ServersTest.showServers([{ id: "s1", name: "Kavru Lab", permissions: permissions }], [], "", 0)
            const page = createTemporaryObject(pageComponent, root)
            // The roles come after the members: wait for the rows to settle
            // under their headings.
            tryVerify(() => page.facade.sections.length > 0 && page.facade.sections[0].label === "Mods")
            tryVerify(() => shown(page, "member-row-u2"))
            // Rows of the earlier layouts go at the next turn of the loop.
            wait(50)
            return page
        }
        // Opens a member's card by clicking the row (again when a closing
        // surface took the click) and waits for its head.
        function openCard(parent, userId, name) {
            tryVerify(() => {
                const head = visibleChild(root.overlay, "user-card-name")
                if (head && head.text === name) return true
                if (!head) {
                    const row = visibleChild(parent, "member-row-" + userId)
                    mouseClick(row, 10, row.height / 2)
                }
                return false
            })
        }
        function chooseFromCard(page, userId, name, key) {
            openCard(page, userId, name)
            let verb = null
            tryVerify(() => (verb = visibleChild(root.overlay, key)) !== null)
            mouseClick(verb)
            // Choosing closes the card.
            tryVerify(() => visibleChild(root.overlay, "user-card-name") === null)
        }

        function test_aCardKicksAtOnce() {
            const page = makePage(["kick_members"])
            chooseFromCard(page, "u2", "Bob", "user-card-kick")
            tryVerify(() => ServersTest.memberActs().length === 1)
            compare(ServersTest.memberActs(), ["kick:u2"])
        }

        function test_theBannedTabUnbans() {
            const page = makePage(["ban_members"])
            verify(!shown(page, "members-bans"))
            mouseClick(findChild(page, "members-tab-banned"))
            let unban = null
            tryVerify(() => (unban = findChild(page, "ban-unban-x2")) !== null && unban.visible)
            mouseClick(unban)
            tryVerify(() => ServersTest.memberActs().length === 1)
            compare(ServersTest.memberActs(), ["unban:x2"])
        }

        // Without ban_members, manage_server or a bot, the members tab is the
        // only one: no switcher.
        function test_withoutBanMembersThereIsNoTab() {
            ServersTest.setMembers([{ id: "me", name: "Ada" }, { id: "u2", name: "Bob" }, { id: "u3", name: "Cem" }])
            ServersTest.setMemberRoles([{ id: "mods", name: "Mods", position: 2, separate: true, color: 0x3498DB },
                                        { id: "crew", name: "Crew", position: 1 }],
                                       { u2: ["mods", "crew"] }, ["me"], [])
            const page = makePage([])
            verify(!shown(page, "members-tabs"))
        }

        // The bots tab for a member who manages the server: the count, each
        // bot's line, the note for a bot that does not ask to read all, and
        // the switch, which turns reading on only after "Allow".
        function test_theBotsTabSwitchesReadingAfterConsent() {
            ServersTest.setMembers([{ id: "me", name: "Ada" }, { id: "u2", name: "Bob" }, { id: "u3", name: "Cem" },
                                    { id: "b1", name: "helper", bot: true, asks: true, commands: 3, addedBy: "u2" },
                                    { id: "b2", name: "quiet", bot: true, commands: 1 }])
            ServersTest.setMemberRoles([{ id: "mods", name: "Mods", position: 2, separate: true, color: 0x3498DB },
                                        { id: "crew", name: "Crew", position: 1 }],
                                       { u2: ["mods", "crew"] }, ["me"], [])
            ServersTest.setBotAsk("It keeps score.", "")
            const page = makePage(["manage_server"])
            mouseClick(findChild(page, "members-tab-bots"))
            tryVerify(() => shown(page, "bots-tab-b1"))
            compare(findChild(page, "bots-count").text, "2 of 10 bots")
            compare(findChild(page, "bot-subtitle-b1").text, "3 commands · added by Bob")
            verify(shown(page, "bot-no-read-all-b2"))
            verify(!shown(page, "bot-read-all-b2"))
            const readAll = findChild(page, "bot-read-all-b1")
            for (const answer of ["read-all-deny", "read-all-allow"]) {
                mouseClick(readAll)
                let button = null
                tryVerify(() => (button = visibleChild(root.overlay, answer)) !== null)
                compare(visibleChild(root.overlay, "read-all-line").text,
                        "helper wants to read every message in the channels it can see. Its maker's computer will "
                        + "see them. Without this, it sees only messages meant for it: its commands and mentions of it.")
                verify(visibleChild(root.overlay, "read-all-reason") !== null)
                // The switch shows what the members say until they change.
                verify(!readAll.checked)
                waitForRendering(button)
                mouseClick(button)
                tryVerify(() => visibleChild(root.overlay, "read-all-body") === null)
            }
            tryVerify(() => ServersTest.memberActs().join() === "readAll:b1:on")
        }

        // Control-click picks members the user may act on; the toolbar
        // offers what holds for every one of them, asks, and sends one event
        // per member.
        function test_bulkKickOfSelectedMembers_data() {
            return [
                { tag: "kick and ban", permissions: ["kick_members", "ban_members"], verbs: ["bulk-kick", "bulk-ban"],
                  title: "Kick 2 members?", acts: ["kick:u2", "kick:u3"] },
                { tag: "kick only", permissions: ["kick_members"], verbs: ["bulk-kick"],
                  title: "Kick 2 members?", acts: ["kick:u2", "kick:u3"] },
            ]
        }
        function test_bulkKickOfSelectedMembers(data) {
            const page = makePage(data.permissions)
            // The user's own row and the owner's are not selectable.
            compare(page.facade.selectable, ["u2", "u3", "b1"])
            const bob = visibleChild(page, "member-row-u2")
            mouseClick(bob, 10, bob.height / 2, Qt.LeftButton, Qt.ControlModifier)
            const cem = visibleChild(page, "member-row-u3")
            mouseClick(cem, 10, cem.height / 2, Qt.LeftButton, Qt.ControlModifier)
            tryVerify(() => shown(page, "bulk-toolbar"))
            compare(findChild(page, "bulk-toolbar-count").text, "2 selected")
            compare(shown(page, "bulk-ban"), data.verbs.includes("bulk-ban"))
            let kick = null
            tryVerify(() => (kick = findChild(page, "bulk-kick")) !== null && kick.visible)
            waitForRendering(kick)
            mouseClick(kick)
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "confirm-dialog-confirm")) !== null && confirm.visible)
            compare(findChild(root.overlay, "confirm-dialog-title").text, data.title)
            mouseClick(confirm)
            tryVerify(() => ServersTest.memberActs().length === 2)
            compare(ServersTest.memberActs().sort(), data.acts.sort())
            tryVerify(() => !shown(page, "bulk-toolbar"))
        }

        function test_escapeClearsTheSelection() {
            const page = makePage(["ban_members"])
            const bob = visibleChild(page, "member-row-u2")
            mouseClick(bob, 10, bob.height / 2, Qt.LeftButton, Qt.ControlModifier)
            tryVerify(() => shown(page, "bulk-ban"))
            verify(!shown(page, "bulk-kick"))
            keyClick(Qt.Key_Escape)
            tryVerify(() => !shown(page, "bulk-toolbar"))
            compare(ServersTest.memberActs(), [])
        }

        // The visible menu entry whose label is `label`.
        function verbLabelled(parent, label) {
            if (!parent) return null
            const kids = parent.children || []
            for (let i = 0; i < kids.length; ++i) {
                const kid = kids[i]
                if (!kid.visible) continue
                if (kid.verb !== undefined && kid.verb.label === label) return kid
                const found = verbLabelled(kid, label)
                if (found) return found
            }
            return null
        }

        // "Roles…" on a card opens the sheet of the roles the user may hand
        // out; ticking one assigns it, and the sheet follows the reload.
        function test_theRoleSheetAssignsAndRemoves() {
            const page = makePage(["manage_roles"])
            openCard(page, "u2", "Bob")
            let roles = null
            tryVerify(() => (roles = verbLabelled(root.overlay, "Roles…")) !== null)
            mouseClick(roles)
            let sheet = null
            tryVerify(() => (sheet = visibleChild(root.overlay, "role-assignment-sheet")) !== null)
            let crew = null
            tryVerify(() => (crew = visibleChild(sheet, "assign-crew")) !== null && crew.Accessible.checked)
            verify(visibleChild(sheet, "assign-mods") !== null)
            mouseClick(crew)
            tryVerify(() => ServersTest.memberActs().join() === "unassign:u2:crew")
            keyClick(Qt.Key_Escape)
            tryVerify(() => visibleChild(root.overlay, "role-assignment-sheet") === null)
        }
    }
}
