import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Account

// Blocking as a person meets it: the list newest first, unblocking without
// a question, the banner, and the menu row that asks before blocking.
Item {
    id: root
    width: 900
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: listPage; BlockedUsersScreen { anchors.fill: parent } }
    Component { id: bannerComponent; BlockedBanner { width: 600 } }
    Component {
        id: builderComponent
        BlockedBuilder {
            builder: Component { Item { property var person: null } }
        }
    }

    TestCase {
        name: "Blocking"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() { Theme.language = "en" }

        // The visible texts of `item` top to bottom, leaving out `except`
        // and the avatar's initials.
        function shownLines(item, except) {
            const lines = []
            const visit = (node) => {
                if (node === except || !node.visible || node.openPicture !== undefined) return
                if (node.text !== undefined && typeof node.text === "string" && node.text.length > 0)
                    lines.push({ y: node.mapToItem(item, 0, 0).y, text: node.text })
                for (let i = 0; i < node.children.length; ++i) visit(node.children[i])
            }
            for (let i = 0; i < item.children.length; ++i) visit(item.children[i])
            return lines.sort((a, b) => a.y - b.y).map(line => line.text)
        }

        function test_listNewestFirstAndUnblockWithoutAsking() {
            const refreshes = AccountScreens.blockRefreshes()
            const page = createTemporaryObject(listPage, root, { facade: AccountScreens.plainPage() })
            compare(AccountScreens.blockRefreshes(), refreshes + 1)
            verify(findChild(page, "blocked-users-empty").visible)
            AccountScreens.blocked("u1", "ayse", 100)
            AccountScreens.blocked("u2", "", 200)
            tryVerify(() => findChild(page, "blocked-user-u2") !== null)
            verify(!findChild(page, "blocked-users-empty").visible)
            tryVerify(() => findChild(page, "blocked-user-u2").y < findChild(page, "blocked-user-u1").y)
            mouseClick(findChild(page, "blocked-user-unblock-u2"))
            compare(findChild(root.overlay, "confirm-dialog-confirm"), null)
            AccountScreens.answerBlock(true)
            tryVerify(() => findChild(page, "blocked-user-u2") === null)
            mouseClick(findChild(page, "blocked-user-unblock-u1"))
            AccountScreens.answerBlock(true)
            tryCompare(findChild(page, "blocked-users-empty"), "visible", true)
        }

        // Each row names the person as everywhere else: the display name,
        // else the username, else "user " and the id's first 8 characters;
        // the handle line only when it is not already the name.
        function test_rowsNameThePersonLikeEveryIdentity_data() {
            return [
                { tag: "no names", id: "a1b2c3d4e5f6a7b8", username: "", displayName: "",
                  name: "user a1b2c3d4", handle: "" },
                { tag: "username only", id: "b1", username: "ayse", displayName: "", name: "ayse", handle: "" },
                { tag: "both names", id: "c1", username: "ayse", displayName: "Ayşe Y", name: "Ayşe Y",
                  handle: "@ayse" },
            ]
        }
        function test_rowsNameThePersonLikeEveryIdentity(data) {
            const page = createTemporaryObject(listPage, root, { facade: AccountScreens.plainPage() })
            AccountScreens.blocked(data.id, data.username, 400, data.displayName)
            tryVerify(() => findChild(page, "blocked-user-" + data.id) !== null)
            const row = findChild(page, "blocked-user-" + data.id)
            const lines = data.handle.length > 0 ? [data.name, data.handle] : [data.name]
            compare(shownLines(row, findChild(row, "blocked-user-unblock-" + data.id)), lines)
            mouseClick(findChild(page, "blocked-user-unblock-" + data.id))
            AccountScreens.answerBlock(true)
            tryVerify(() => findChild(page, "blocked-user-" + data.id) === null)
        }

        function test_builderFollowsTheList() {
            const built = createTemporaryObject(builderComponent, root, { userId: "u7" })
            compare(built.item.person, null)
            AccountScreens.blocked("u7", "cem", 300)
            tryVerify(() => built.item.person !== null)
            compare(built.item.person.username, "cem")
            const group = createTemporaryObject(builderComponent, root, { userId: "" })
            compare(group.item.person, null)
            Blocking.unblockPerson(root, "u7")
            AccountScreens.answerBlock(true)
            tryCompare(built.item, "person", null)
        }

        function test_bannerTexts() {
            const named = createTemporaryObject(bannerComponent, root, { userId: "u5", username: "bora" })
            compare(findChild(named, "chat-blocked-unblock").text, "Unblock")
            Theme.language = "tr"
            const plain = createTemporaryObject(bannerComponent, root, { userId: "u6", username: "" })
            verify(findChild(plain, "chat-blocked-unblock").text === "Engeli kaldır")
        }

        function test_rowActionAsksBeforeBlocking() {
            const row = Blocking.rowAction(root, "Bora", "u9", "bora")
            compare(row.key, "row-block")
            verify(row.destructive)
            row.action()
            tryVerify(() => findChild(root.overlay, "block-confirm") !== null)
            mouseClick(findChild(root.overlay, "block-confirm"))
            AccountScreens.answerBlock(true)
            tryVerify(() => AccountBlocks.isBlocked("u9"))
            const again = Blocking.rowAction(root, "Bora", "u9", "bora")
            compare(again.key, "row-unblock")
            again.action()
            compare(findChild(root.overlay, "block-confirm"), null)
            AccountScreens.answerBlock(true)
            tryVerify(() => !AccountBlocks.isBlocked("u9"))
        }
    }
}
