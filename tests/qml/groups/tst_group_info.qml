import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Groups

// Group info as an admin and as a member: the heading's actions, the rows,
// the confirmations, failure toasts and the busy state.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        GroupInfoPage { anchors.fill: parent }
    }

    TestCase {
        name: "GroupInfo"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            GroupsTest.reset()
            GroupFaces.reset()
        }
        function cleanup() {
            Theme.language = "en"
            Toasts.clear()
            // Close what a test left open, so the next one starts clean.
            for (const name of ["friends-picker-cancel", "confirm-dialog-cancel"]) {
                const button = findChild(root.overlay, name)
                if (button) {
                    mouseClick(button)
                    tryVerify(() => findChild(root.overlay, name) === null)
                }
            }
        }

        function open() {
            const page = createTemporaryObject(pageComponent, root, { facade: GroupsTest.groupInfo("g1") })
            tryVerify(() => findChild(page, "group-member-u-bo") !== null)
            waitForRendering(page)
            return page
        }

        function test_adminAndMemberSeeTheirVerbs() {
            const cases = [
                { own: "me", admin: true },
                { own: "u-bo", admin: false },
            ]
            for (const c of cases) {
                GroupsTest.setOwn(c.own)
                const page = open()
                compare(findChild(page, "group-invite-link").visible, c.admin, c.own)
                compare(findChild(page, "group-rename").visible, c.admin, c.own)
                compare(findChild(page, "group_picture_overflow").visible, c.admin, c.own)
                compare(findChild(page, "group-add-member").visible, c.admin, c.own)
                verify(findChild(page, "group-leave").enabled)
                compare(findChild(page, "group-member-u-cy").actions.length, c.admin ? 1 : 0, c.own)
                compare(findChild(page, "group-member-" + c.own).actions.length, 0, c.own + " own row")
                page.destroy()
            }
        }

        function test_rowsShowNamesRolesAndCount() {
            Theme.language = "tr"
            const page = open()
            compare(findChild(page, "group-info-count").text, "3 üye")
            compare(findChild(page, "group-member-me").title, "me (sen)")
            verify(findChild(page, "group-member-u-cy").subtitle.indexOf("moderator") >= 0)
            verify(findChild(page, "group-member-u-bo").subtitle.indexOf("üye") >= 0)
        }

        function test_memberNamesFollowTheDirectoryWithoutAReload() {
            const page = open()
            const bo = findChild(page, "group-member-u-bo")
            const cy = findChild(page, "group-member-u-cy")
            compare(bo.title, "bo")
            GroupFaces.setName("u-bo", "Bora")
            tryCompare(bo, "title", "Bora")
            verify(bo.subtitle.indexOf("@bo") === 0, bo.subtitle)
            GroupFaces.setName("me", "Mert")
            tryCompare(findChild(page, "group-member-me"), "title", "Mert (you)")
            GroupFaces.setDeleted("u-cy", true)
            tryCompare(cy, "title", "Deleted account")
            verify(cy.subtitle.indexOf("@") < 0, cy.subtitle)
            // The removal question names the member as shown.
            mouseClick(cy, 40, 20, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "group-member-remove") !== null)
            mouseClick(findChild(root.overlay, "group-member-remove"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-cancel") !== null)
            const question = findChild(root.overlay, "confirm-dialog-title").text
            verify(question.indexOf("Deleted account") >= 0, question)
            compare(GroupsTest.loads(), 1)
        }

        function test_clickingAMemberOpensTheirCard() {
            const page = open()
            mouseClick(findChild(page, "group-member-u-cy"))
            tryVerify(() => GroupsTest.cards().length === 1)
            compare(GroupsTest.cards(), ["u-cy"])
        }

        function test_inviteCopiesAndToasts() {
            const page = open()
            mouseClick(findChild(page, "group-invite-link"))
            tryCompare(GroupsTest, "clipboard", ["https://kavru.test/i/abc"])
            tryVerify(() => Toasts.text === "Copied invite: https://kavru.test/i/abc")
        }

        function test_renameThroughTheNameForm() {
            GroupsTest.setStoredName("   ")
            const page = open()
            mouseClick(findChild(page, "group-rename"))
            tryVerify(() => findChild(root.overlay, "name-form-field") !== null)
            const field = findChild(root.overlay, "name-form-field")
            compare(field.text, "Group")
            field.selectAll()
            for (const ch of "Climbers")
                keyClick(ch)
            keyClick(Qt.Key_Return)
            tryVerify(() => GroupsTest.renames().length === 1)
            compare(GroupsTest.renames(), ["Climbers"])
        }

        function test_removeMemberAfterConfirmingAndBusyMeanwhile() {
            const page = open()
            GroupsTest.holdServices(true)
            mouseClick(findChild(page, "group-member-u-bo"), 40, 20, Qt.RightButton)
            tryVerify(() => findChild(root.overlay, "group-member-remove") !== null)
            mouseClick(findChild(root.overlay, "group-member-remove"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-confirm"))
            tryCompare(page.facade, "busy", true)
            tryCompare(findChild(page, "group-leave"), "enabled", false)
            GroupsTest.holdServices(false)
            tryCompare(page.facade, "busy", false)
            compare(GroupsTest.removed(), ["u-bo"])
            tryVerify(() => findChild(page, "group-member-u-bo") === null)
        }

        function test_leaveConfirmsThenCloses() {
            const page = open()
            mouseClick(findChild(page, "group-leave"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-cancel") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-cancel"))
            wait(0)
            compare(GroupsTest.leftAs(), [])
            mouseClick(findChild(page, "group-leave"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-confirm"))
            tryVerify(() => GroupsTest.pops() === 1)
            compare(GroupsTest.leftAs(), ["me"])
        }

        function test_failedLeaveToastsTheFallback() {
            GroupsTest.failVerb("leave", "")
            const page = open()
            mouseClick(findChild(page, "group-leave"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-confirm"))
            tryVerify(() => Toasts.text === "Couldn't leave the group.")
            compare(GroupsTest.pops(), 0)
        }

        function test_failedLoadAndTryAgain() {
            GroupsTest.failVerb("load", "")
            const page = createTemporaryObject(pageComponent, root, { facade: GroupsTest.groupInfo("g1") })
            tryCompare(findChild(page, "group-info-failed"), "visible", true)
            compare(findChild(page, "group-info-failed").body, "Try again in a moment.")
            compare(findChild(page, "group-invite-link").visible, false)
            GroupsTest.reset()
            mouseClick(findChild(page, "group-info-retry"))
            tryVerify(() => findChild(page, "group-member-u-bo") !== null)
        }

        function test_addMemberThroughThePicker() {
            const page = open()
            mouseClick(findChild(page, "group-add-member"))
            tryVerify(() => findChild(root.overlay, "friends-picker-friend-u-ana") !== null)
            const bo = findChild(root.overlay, "friends-picker-check-u-bo")
            verify(bo.checked && !bo.enabled)
            mouseClick(findChild(root.overlay, "friends-picker-friend-u-ana"))
            tryCompare(findChild(root.overlay, "friends-picker-confirm"), "enabled", true)
            mouseClick(findChild(root.overlay, "friends-picker-confirm"))
            tryVerify(() => GroupsTest.addCount() === 1)
            compare(GroupsTest.lastAdd(), ["u-ana"])
            tryVerify(() => findChild(page, "group-member-u-ana") !== null)
        }
    }
}
