import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Chat

// Files dragged from the desktop onto a chat are not taken: no preview
// opens, nothing is sent and the typed text stays.
Item {
    id: root
    width: 900
    height: 700

    Component { id: viewComponent; ChatView { anchors.fill: parent } }
    // What taking a drop looks like, to show that the drag reaches the window.
    Component {
        id: takerComponent
        DropArea {
            anchors.fill: parent
            property var taken: []
            onDropped: drop => { taken = drop.urls.map(url => url.toString()); drop.accept() }
        }
    }

    TestCase {
        name: "ChatDrops"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            Toasts.clear()
            ChatScreens.close()
        }

        function test_aDropAreaTakesTheDraggedFiles() {
            const taker = createTemporaryObject(takerComponent, root)
            const outcome = FileDrops.drop(taker, ["/tmp/holiday.png"])
            verify(outcome.entered)
            verify(outcome.dropped)
            compare(taker.taken, ["file:///tmp/holiday.png"])
        }

        function test_filesDroppedOnAChatAreNotTaken_data() {
            return [{ tag: "direct", kind: "direct" }, { tag: "group", kind: "group" }]
        }
        function test_filesDroppedOnAChatAreNotTaken(data) {
            const facade = ChatScreens.open(data.kind, 2, "")
            const view = createTemporaryObject(viewComponent, root, { facade: facade })
            tryCompare(facade, "loading", false)
            const field = findChild(view, "composer-field")
            field.forceActiveFocus()
            for (const ch of "hi")
                keyClick(ch)
            waitForRendering(view)
            for (const name of ["chat-thread", "composer-field"]) {
                const outcome = FileDrops.drop(findChild(view, name), ["/tmp/holiday.png", "/tmp/notes.txt"])
                verify(!outcome.entered, name + " took the drag")
                verify(!outcome.dropped, name + " took the drop")
            }
            wait(0)
            compare(ChatScreens.previewed, [])
            compare(ChatScreens.attachments, [])
            compare(ChatScreens.sent, [])
            compare(field.text, "hi")
        }
    }
}
