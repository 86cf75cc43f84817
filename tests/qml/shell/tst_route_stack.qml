import QtQuick
import QtTest
import Kavru.Shell

// The page stack shows only its top page, except that a see-through page
// on top (the photo viewer) leaves the page right under it on screen; the
// pages further down stay hidden, and closing the see-through page leaves
// the page under it as the top.
Item {
    id: root
    width: 600
    height: 400

    ListModel { id: pages }
    QtObject { id: noFacade }
    RouteStack { id: stack; anchors.fill: parent; model: pages }

    TestCase {
        name: "RouteStack"
        when: windowShown

        function push(screen, file) {
            pages.append({ pageKey: screen, screen: screen, location: "/" + screen, facade: noFacade,
                           qmlFile: Qt.resolvedUrl("pages/" + file) })
        }
        function shown() {
            const out = []
            for (let i = 0; i < stack.count; ++i) {
                const page = findChild(stack, "route-page-" + pages.get(i).screen)
                if (page.visible) out.push(pages.get(i).screen)
            }
            return out
        }

        function test_aSeeThroughPageKeepsThePageUnderItOnScreen() {
            push("home", "PlainPage.qml")
            push("chat", "PlainPage.qml")
            tryVerify(() => stack.topPage !== null)
            compare(shown(), ["chat"])
            push("viewer", "SeeThroughPage.qml")
            tryCompare(stack, "count", 3)
            tryVerify(() => shown().length === 2)
            compare(shown(), ["chat", "viewer"])
            pages.remove(2)
            tryCompare(stack, "count", 2)
            compare(shown(), ["chat"])
            push("settings", "PlainPage.qml")
            tryCompare(stack, "count", 3)
            tryVerify(() => shown().length === 1)
            compare(shown(), ["settings"])
            pages.clear()
        }
    }
}
