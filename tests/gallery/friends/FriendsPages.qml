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

    readonly property Component onlinePage: Component {
        FriendsPage {
            facade: FriendsTest.page
            Component.onCompleted: facade.setOnlineOnly(true)
        }
    }

    readonly property Component addSheetPage: Component {
        FriendsPage {
            id: withSheet
            facade: FriendsTest.page
            Component.onCompleted: Qt.callLater(() => window.keep([withSheet.openAddFriendSheet()]))
        }
    }

    readonly property var list: [
        { page: friendsPage, prepare: () => { FriendsTest.newPage() } },
        { page: friendsPage, prepare: () => pages.world([["u-ana", "ana"]], [["u-ilke", "ilke"], ["u-iso", "isobel"]],
                                                        [["u-omer", "omer"]], false) },
        { page: friendsPage, prepare: () => pages.world(pages.someFriends(), [], [], false) },
        { page: onlinePage, prepare: () => pages.world(pages.someFriends(), [], [], false) },
        { page: addSheetPage, prepare: () => pages.world(pages.someFriends(), [], [], false) },
        { page: friendsPage, prepare: () => pages.world([], [], [], true) },
    ]
}
