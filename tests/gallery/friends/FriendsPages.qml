import QtQuick
import Kavru.Design
import Kavru.Friends

// The friends page's gallery pages over fakes (FriendsTest): loading,
// requests received and sent, all friends, online friends, the add sheet
// and the empty page.
QtObject {
    id: pages

    function world(friends, incoming, outgoing, settle) {
        FriendsTest.newPage()
        FriendsTest.showLists(friends, incoming, outgoing)
        if (settle) FriendsTest.settleEmpty()
        FriendsTest.presence("u-ana", "online")
        FriendsTest.presence("u-bora", "away")
    }
    function someFriends() {
        return [["u-ana", "ana"], ["u-bora", "bora"], ["u-cem", "cem"], ["u-deniz", "deniz"]]
    }

    readonly property Component friendsPage: Component {
        FriendsPage { facade: FriendsTest.page }
    }

    function openAddSheet() {
        const page = findPage(window.contentItem)
        if (!page) return
        window.keep([page.openAddFriendSheet()])
    }
    function findPage(item) {
        if (!item) return null
        if (item.objectName === "friends-page") return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findPage(item.children[i])
            if (found) return found
        }
        return null
    }

    readonly property var list: [
        { page: friendsPage, prepare: () => { FriendsTest.newPage() } },
        { page: friendsPage, prepare: () => pages.world([["u-ana", "ana"]], [["u-ilke", "ilke"], ["u-iso", "isobel"]],
                                                        [["u-omer", "omer"]], false) },
        { page: friendsPage, prepare: () => pages.world(pages.someFriends(), [], [], false) },
        { page: friendsPage, prepare: () => pages.world(pages.someFriends(), [], [], false),
          shown: () => Qt.callLater(() => { FriendsTest.page.setOnlineOnly(true) }) },
        { page: friendsPage, prepare: () => pages.world(pages.someFriends(), [], [], false),
          shown: () => Qt.callLater(pages.openAddSheet) },
        { page: friendsPage, prepare: () => pages.world([], [], [], true) },
    ]
}
