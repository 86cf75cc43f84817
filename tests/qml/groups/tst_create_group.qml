import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Groups

// Creating a group: the dialog (members checked before the name, service
// refusals, the new conversation opened) and the two-step page.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        CreateGroupPage { anchors.fill: parent }
    }

    TestCase {
        name: "CreateGroup"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { GroupsTest.reset() }
        function cleanup() {
            Theme.language = "en"
            // Close what a test left open, so the next one starts clean.
            for (let close = findChild(root.overlay, "form-dialog-close"); close; close = findChild(root.overlay, "form-dialog-close")) {
                mouseClick(close)
                tryVerify(() => findChild(root.overlay, "create-group-dialog") === null)
            }
        }

        function openDialog() {
            Groups.showCreateGroup(root, GroupsTest.screens())
            tryVerify(() => findChild(root.overlay, "friends-picker-friend-u-ana") !== null)
            return findChild(root.overlay, "create-group-dialog")
        }
        function typeText(text) {
            for (const ch of text)
                keyClick(ch)
        }

        // Nothing keeps an on-screen keyboard from capitalising the name (Qt
        // has no hint for capitalising each word).
        function verifyCapitalsAllowed(field) {
            compare(field.inputMethodHints & (Qt.ImhNoAutoUppercase | Qt.ImhLowercaseOnly), 0, field.objectName)
        }

        function test_dialogChecksMembersBeforeTheName() {
            const dialog = openDialog()
            verify(findChild(dialog, "create-group-name").activeFocus)
            verifyCapitalsAllowed(findChild(dialog, "create-group-name"))
            mouseClick(findChild(dialog, "friends-picker-friend-u-ana"))
            mouseClick(findChild(dialog, "create-group-submit"))
            tryCompare(findChild(dialog, "create-group-error"), "text", "Pick at least two other members")
            mouseClick(findChild(dialog, "friends-picker-friend-u-bo"))
            // Away from the first click, so it is not taken for a double click.
            mouseClick(findChild(dialog, "create-group-submit"), 8, 8)
            tryCompare(findChild(dialog, "create-group-error"), "text", "Group name required")
            compare(GroupsTest.createCount(), 2)
        }

        function test_dialogRefusalThenCreatedOpensTheConversation() {
            const dialog = openDialog()
            mouseClick(findChild(dialog, "friends-picker-friend-u-ana"))
            mouseClick(findChild(dialog, "friends-picker-friend-u-cem"))
            mouseClick(findChild(dialog, "create-group-name"))
            typeText("Trip")
            GroupsTest.failCreate("FORBIDDEN")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(dialog, "create-group-error"), "text", "You can't do that here.")
            verify(findChild(dialog, "create-group-submit").enabled)
            compare(findChild(dialog, "create-group-name").text, "Trip")
            GroupsTest.failCreate("")
            mouseClick(findChild(dialog, "create-group-submit"), 8, 8)
            tryCompare(findChild(dialog, "create-group-error"), "text", "Couldn't create the group.")
            GroupsTest.reset()
            mouseClick(findChild(dialog, "create-group-submit"))
            tryVerify(() => GroupsTest.opened().length === 1)
            compare(GroupsTest.opened(), ["g-new"])
            compare(GroupsTest.lastCreateIds(), ["u-ana", "u-cem"])
            compare(GroupsTest.lastCreateName(), "Trip")
            tryVerify(() => findChild(root.overlay, "create-group-dialog") === null)
        }

        function test_closingWhileCreatingOpensNothing() {
            const dialog = openDialog()
            mouseClick(findChild(dialog, "friends-picker-friend-u-ana"))
            mouseClick(findChild(dialog, "friends-picker-friend-u-bo"))
            mouseClick(findChild(dialog, "create-group-name"))
            typeText("Trip")
            GroupsTest.holdCreate(true)
            mouseClick(findChild(dialog, "create-group-submit"))
            tryCompare(findChild(dialog, "create-group-submit"), "enabled", false)
            mouseClick(findChild(dialog, "form-dialog-close"))
            tryVerify(() => findChild(root.overlay, "create-group-dialog") === null)
            GroupsTest.holdCreate(false)
            wait(0)
            compare(GroupsTest.createCount(), 1)
            compare(GroupsTest.opened(), [])
        }

        function test_pageStepsMembersThenName() {
            Theme.language = "tr"
            const page = createTemporaryObject(pageComponent, root, { facade: GroupsTest.createGroupPage() })
            tryVerify(() => findChild(page, "friends-picker-friend-u-ana") !== null)
            waitForRendering(page)  // the rows are laid out
            mouseClick(findChild(page, "friends-picker-friend-u-ana"))
            mouseClick(findChild(page, "create-group-next"))
            tryCompare(findChild(page, "create-group-error"), "text", "En az iki üye daha seç")
            waitForRendering(page)  // the error line moved the rows down
            mouseClick(findChild(page, "friends-picker-friend-u-bo"))
            compare(page.facade.picker.choiceCount, 2)
            mouseClick(findChild(page, "create-group-next"))
            tryCompare(page.facade, "step", 1)
            tryVerify(() => findChild(page, "create-group-page-name") !== null)
            let name = findChild(page, "create-group-page-name")
            verifyCapitalsAllowed(name)
            mouseClick(name)
            typeText("  ")
            mouseClick(findChild(page, "create-group-page-submit"))
            tryCompare(findChild(page, "create-group-error"), "text", "Ad gerekli")
            compare(GroupsTest.createCount(), 0)
            mouseClick(findChild(page, "create-group-back"))
            tryCompare(page.facade, "step", 0)
            compare(page.facade.name, "  ")
            tryVerify(() => findChild(page, "create-group-next") !== null && findChild(page, "create-group-next").width > 0)
            waitForRendering(page)
            mouseClick(findChild(page, "create-group-next"))
            tryCompare(page.facade, "step", 1)
            tryVerify(() => findChild(page, "create-group-page-name") !== null)
            name = findChild(page, "create-group-page-name")
            compare(name.text, "  ")
            name.selectAll()
            typeText("Trip")
            mouseClick(findChild(page, "create-group-page-submit"))
            tryVerify(() => GroupsTest.opened().length === 1)
            compare(GroupsTest.opened(), ["g-new:page"])
        }
    }
}
