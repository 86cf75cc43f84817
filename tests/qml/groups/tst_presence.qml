import QtQuick
import QtTest
import Kavru.Groups

// A friend's dot follows friendship and presence; anyone else has none.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: presenceComponent
        FriendPresence {}
    }
    Component {
        id: built
        Item {
            property string dot: ""
            property string word: ""
        }
    }

    TestCase {
        name: "FriendPresence"
        when: windowShown
        function init() { GroupsTest.reset() }

        function test_followsFriendshipAndPresence() {
            GroupsTest.reportPresence("u-ana", "away")
            const view = createTemporaryObject(presenceComponent, root, { userId: "u-ana", builder: built })
            compare(view.dot, "none")
            compare(view.item.dot, "none")
            GroupsTest.setFriendIds(["u-ana"])
            tryCompare(view, "dot", "away")
            compare(view.item.dot, "away")
            compare(view.word, "Away")
            GroupsTest.reportPresence("u-ana", "online")
            tryCompare(view, "dot", "online")
            GroupsTest.reportPresence("u-ana", "offline")
            tryCompare(view, "dot", "offline")
            compare(view.presenceState, "offline")
            GroupsTest.setFriendIds([])
            tryCompare(view, "dot", "none")
            compare(view.presenceState, "")
        }
    }
}
