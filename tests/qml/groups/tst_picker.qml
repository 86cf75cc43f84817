import QtQuick
import QtTest
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Groups

// The friend picker as a person uses it: ticking, friends already in the
// group, searching, looking someone up, and the dialog's keys.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pickerComponent
        FriendsPicker { width: 420; height: 500 }
    }

    TestCase {
        name: "FriendsPicker"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { GroupsTest.reset() }
        function cleanup() {
            Theme.language = "en"
            root.width = 900
            // Close what a test left open, so the next one starts clean.
            const cancel = findChild(root.overlay, "friends-picker-cancel")
            if (cancel) {
                mouseClick(cancel)
                tryVerify(() => findChild(root.overlay, "friends-picker-dialog") === null)
            }
        }

        function open(members) {
            const facade = GroupsTest.picker(members || [])
            const view = createTemporaryObject(pickerComponent, root, { facade: facade })
            tryVerify(() => findChild(view, "friends-picker-friend-u-ana") !== null)
            waitForRendering(view)
            return view
        }
        function ids(list) { return list.map(p => p.userId) }

        function test_ticksInOrderAndMembersStayTicked() {
            const view = open(["u-bo"])
            const bo = findChild(view, "friends-picker-check-u-bo")
            verify(bo.checked)
            verify(!bo.enabled)
            mouseClick(findChild(view, "friends-picker-friend-u-bo"))
            mouseClick(findChild(view, "friends-picker-friend-u-cem"))
            mouseClick(findChild(view, "friends-picker-check-u-ana"))
            compare(ids(view.facade.choice), ["u-cem", "u-ana"])
            // Away from the first click, so it is not taken for a double click.
            mouseClick(findChild(view, "friends-picker-friend-u-cem"), 60, 10)
            compare(ids(view.facade.choice), ["u-ana"])
            const subtitleHolder = findChild(view, "friends-picker-friend-u-bo")
            verify(subtitleHolder.subtitle === "Already in this group")
        }

        function test_searchFiltersAndLooksSomeoneUp() {
            const view = open()
            const search = findChild(view, "friends-picker-search")
            mouseClick(search)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_N)
            tryVerify(() => findChild(view, "friends-picker-friend-u-cem") === null)
            verify(findChild(view, "friends-picker-friend-u-ana") !== null)
            search.selectAll()
            keyClick(Qt.Key_Delete)
            for (const key of [Qt.Key_At, Qt.Key_D, Qt.Key_I, Qt.Key_A])
                keyClick(key)
            tryVerify(() => findChild(view, "friends-picker-lookup") !== null)
            compare(findChild(view, "friends-picker-lookup").title, "Add @dia")
            mouseClick(findChild(view, "friends-picker-lookup"))
            tryVerify(() => findChild(view, "friends-picker-resolved-u-dia") !== null)
            compare(search.text, "")
            compare(ids(view.facade.choice), ["u-dia"])
            mouseClick(findChild(view, "friends-picker-remove-u-dia"))
            tryCompare(view.facade, "choiceCount", 0)
        }

        function test_lookupRefusalsShowUnderTheField() {
            Theme.language = "tr"
            const view = open()
            const search = findChild(view, "friends-picker-search")
            mouseClick(search)
            for (const key of [Qt.Key_N, Qt.Key_O, Qt.Key_B, Qt.Key_O, Qt.Key_D, Qt.Key_Y])
                keyClick(key)
            tryVerify(() => findChild(view, "friends-picker-lookup") !== null)
            mouseClick(findChild(view, "friends-picker-lookup"))
            tryCompare(findChild(view, "friends-picker-error"), "text", "Bu adda biri yok.")
            keyClick(Qt.Key_Backspace)
            tryCompare(findChild(view, "friends-picker-error"), "visible", false)
        }

        function test_noMatchShowsTheEmptyState() {
            const view = open()
            mouseClick(findChild(view, "friends-picker-search"))
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_Z)
            tryCompare(findChild(view, "friends-picker-empty"), "visible", true)
        }

        function test_dialogEnterInSearchNeverConfirmsAndAddClosesOnce() {
            let results = []
            Groups.showFriendsPicker(root, GroupsTest, ["u-bo"], "Add member", function(list) { results.push(list) })
            tryVerify(() => findChild(root.overlay, "friends-picker-friend-u-ana") !== null)
            mouseClick(findChild(root.overlay, "friends-picker-friend-u-ana"))
            mouseClick(findChild(root.overlay, "friends-picker-search"))
            tryVerify(() => findChild(root.overlay, "friends-picker-search").activeFocus)
            keyClick(Qt.Key_Return)
            wait(0)
            compare(results.length, 0)
            const add = findChild(root.overlay, "friends-picker-confirm")
            tryCompare(add, "enabled", true)
            // A second confirmation before the dialog has gone ends nothing more.
            const dialog = findChild(root.overlay, "friends-picker-dialog")
            dialog.confirm()
            dialog.confirm()
            tryCompare(results, "length", 1)
            compare(ids(results[0]), ["u-ana"])
        }

        // On a compact window the picker is a full page: "Add" waits for a
        // tick and hands back the choice; back or Escape ends with nothing.
        function test_compactPageAddsTheChoiceAndBackOrEscapeEndNothing() {
            root.width = 420
            tryVerify(() => Surfaces.isCompactAt(root))
            const ends = ["confirm", "back", "escape"]
            for (const end of ends) {
                let results = []
                const page = Groups.showFriendsPicker(root, GroupsTest, ["u-bo"], "Add member", function(list) { results.push(list) })
                verify(page, end)
                compare(page.objectName, "friends-picker-page")
                tryVerify(() => findChild(page, "friends-picker-friend-u-ana") !== null)
                waitForRendering(page)
                verify(page.width <= 420 && page.height > 0, end)
                const add = findChild(page, "friends-picker-confirm")
                verify(!add.enabled, end)
                mouseClick(findChild(page, "friends-picker-friend-u-cem"))
                mouseClick(findChild(page, "friends-picker-friend-u-ana"))
                tryCompare(add, "enabled", true)
                if (end === "confirm")
                    mouseClick(add)
                else if (end === "back")
                    mouseClick(findChild(page, "friends-picker-back"))
                else
                    keyClick(Qt.Key_Escape)
                tryCompare(results, "length", 1)
                if (end === "confirm")
                    compare(ids(results[0]), ["u-cem", "u-ana"])
                else
                    compare(results[0], undefined, end)
                wait(0)
                compare(results.length, 1, end + " ends once")
            }
        }

        function test_dialogCancelEndsWithNothing() {
            let results = []
            Groups.showFriendsPicker(root, GroupsTest, [], "Add member", function(list) { results.push(list) })
            tryVerify(() => findChild(root.overlay, "friends-picker-cancel") !== null)
            verify(!findChild(root.overlay, "friends-picker-confirm").enabled)
            mouseClick(findChild(root.overlay, "friends-picker-cancel"))
            tryCompare(results, "length", 1)
            compare(results[0], undefined)
        }
    }
}
