import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Servers

// The roles page as a person uses it: two panes from 720 with "Pick a
// role.", the form over the ladder below, a read-only role, a new role
// saved, the swatches of an off-palette colour, deleting after the
// question, dragging a rung by its handle, and the failed first load.
Item {
    id: root
    width: 1000
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        ServerRolesPage { height: root.height }
    }

    TestCase {
        name: "ServerRoles"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            ServersTest.reset()
            Toasts.clear()
        }
        function cleanup() { Theme.language = "en" }

        // Top (3) > Mods (2, held by the user, coloured off the palette) >
        // helper's bot role (1) > everyone.
        function ladder(owner) {
            ServersTest.setRoles([{ id: "top", name: "Top", position: 3 },
                                  { id: "mods", name: "Mods", position: 2, color: 0x123456 },
                                  { id: "bot", name: "helper", position: 1, bot: "b1" },
                                  { id: "all", name: "everyone", position: 0, everyone: true }],
                                 [{ id: "me", roles: ["mods"], owner: !!owner }], ["manage_roles", "kick_members"])
        }

        function makePage(width, owner) {
            ladder(owner)
            const page = createTemporaryObject(pageComponent, root,
                                               { width: width, facade: ServersScreens.serverRolesPage("s-lab", "Kavru Lab", owner) })
            tryVerify(() => shown(page, "role-row-mods"))
            return page
        }

        function shown(parent, name) {
            const item = findChild(parent, name)
            return item !== null && item.visible
        }

        function test_twoPanesFrom720_data() {
            return [{ tag: "719", width: 719, twoPanes: false }, { tag: "720", width: 720, twoPanes: true }]
        }
        function test_twoPanesFrom720(data) {
            const page = makePage(data.width, true)
            compare(shown(page, "roles-pick"), data.twoPanes)
            mouseClick(findChild(page, "role-row-top"))
            tryVerify(() => findChild(page, "role-name-field") !== null)
            compare(shown(page, "role-row-top"), data.twoPanes)
            compare(findChild(page, "role-form-back") !== null, !data.twoPanes)
            if (!data.twoPanes) {
                mouseClick(findChild(page, "role-form-back"))
                tryVerify(() => shown(page, "role-row-top"))
            }
        }

        function test_aRoleAtTheUsersRankOpensReadOnly() {
            const page = makePage(1000, false)
            mouseClick(findChild(page, "role-row-mods"))
            let notice = null
            tryVerify(() => (notice = findChild(page, "role-form-notice")) !== null && notice.visible)
            compare(notice.text, "This role sits at or above your own, so it's read-only.")
            verify(!shown(page, "role-form-save"))
            verify(!findChild(page, "role-name-field").enabled)
            verify(!findChild(page, "permission-kick_members").enabled)
            verify(!shown(page, "role-handle-mods"))
            verify(shown(page, "role-handle-bot"))
        }

        function test_aNewRoleIsSavedAndTheDetailEmpties() {
            const page = makePage(1000, true)
            mouseClick(findChild(page, "new-role"))
            let field = null
            tryVerify(() => (field = findChild(page, "role-name-field")) !== null && field.visible)
            verify(findChild(page, "role-detail-new") !== null)
            // A permission the user lacks shows why it can't be switched on.
            verify(!findChild(page, "permission-ban_members").enabled)
            mouseClick(findChild(page, "permission-kick_members"))
            mouseClick(field)
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            mouseClick(findChild(page, "role-form-save"))
            tryVerify(() => ServersTest.roleChanges().length === 1)
            compare(ServersTest.roleChanges(), ["create:hi"])
            tryVerify(() => shown(page, "roles-pick"))
        }

        function test_anOffPaletteColourLeadsTheSwatchesUntilAnotherIsPicked() {
            const page = makePage(1000, true)
            mouseClick(findChild(page, "role-row-mods"))
            let own = null
            tryVerify(() => (own = findChild(page, "role-colour-1193046")) !== null)
            compare(own.border.width, 3)
            compare(own.Accessible.name, "Colour 123456")
            mouseClick(findChild(page, "role-colour-5793266"))
            tryVerify(() => findChild(page, "role-colour-1193046") === null)
            compare(findChild(page, "role-colour-5793266").border.width, 3)
        }

        function test_deletingAsksWithTheHolderCount() {
            const page = makePage(1000, true)
            mouseClick(findChild(page, "role-row-mods"), 10, 10, Qt.RightButton)
            let remove = null
            tryVerify(() => (remove = findChild(root.overlay, "role-delete-mods")) !== null && remove.visible)
            mouseClick(remove)
            let confirm = null
            tryVerify(() => (confirm = findChild(root.overlay, "delete-role-confirm")) !== null && confirm.visible)
            compare(findChild(root.overlay, "confirm-dialog-body").text,
                    "“Mods” is held by 1 member. They lose it, and every channel exception naming it goes with it.")
            mouseClick(confirm)
            tryVerify(() => ServersTest.roleChanges().length === 1)
            compare(ServersTest.roleChanges(), ["delete:mods"])
        }

        function test_draggingARungByItsHandleReordersTheLadder() {
            const page = makePage(1000, true)
            const handle = findChild(page, "role-handle-top")
            const rowHeight = findChild(page, "role-row-top").height
            mousePress(handle)
            mouseMove(handle, handle.width / 2, handle.height / 2 + rowHeight)
            mouseRelease(handle, handle.width / 2, handle.height / 2 + rowHeight)
            tryVerify(() => ServersTest.roleChanges().length === 1)
            compare(ServersTest.roleChanges(), ["reorder:mods,top,bot"])
        }

        function test_aFailedFirstLoadOffersRetry() {
            ServersTest.failRoles("offline", 0)
            ladder(true)
            const page = createTemporaryObject(pageComponent, root,
                                               { width: 1000, facade: ServersScreens.serverRolesPage("s-lab", "Kavru Lab", true) })
            tryVerify(() => shown(page, "roles-error"))
            ServersTest.failRoles("", 0)
            mouseClick(findChild(page, "roles-retry"))
            tryVerify(() => shown(page, "role-row-mods"))
        }
    }
}
