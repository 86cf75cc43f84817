import QtQuick
import QtTest
import Kavru.Design

// The context pane: it takes the focus when shown, Escape closes a
// floating pane (the focus goes back to the header button that opened it)
// and leaves a docked one; its heading carries a close button.
Item {
    id: root
    width: 1024
    height: 768
    property bool paneOpen: false
    property bool docked: false
    property int closes: 0

    PaneHeader {
        id: header
        width: 700
        title: "Design team"
        HeaderAction {
            id: infoButton
            objectName: "group-info"
            iconName: "info"
            label: "Group info"
            active: root.paneOpen
            callback: () => root.paneOpen = !root.paneOpen
        }
    }
    Loader {
        active: root.paneOpen
        x: root.width - 240
        y: 56
        height: root.height - 56
        sourceComponent: ContextPane {
            id: paneItem
            height: parent ? parent.height : 400
            docked: root.docked
            returnFocusTo: infoButton
            closeAction: () => { ++root.closes; root.paneOpen = false }
            ContextPaneHeading { width: parent.width; title: "Group info" }
        }
    }

    TestCase {
        name: "Panes"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            root.paneOpen = false
            root.closes = 0
        }

        function test_escape_data() {
            return [
                { tag: "floating", docked: false, closes: true },
                { tag: "docked", docked: true, closes: false },
            ]
        }
        function test_escape(data) {
            root.docked = data.docked
            infoButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => findChild(root, "context-pane") !== null)
            const heading = findChild(root, "ContextPaneHeading")
            tryVerify(() => heading.activeFocus, 1000, "the heading takes the focus")
            keyClick(Qt.Key_Escape)
            settle()
            compare(root.closes, data.closes ? 1 : 0)
            compare(root.paneOpen, !data.closes)
            if (data.closes)
                verify(infoButton.activeFocus, "the focus is back on the header button")
        }

        function test_closeButton() {
            root.docked = true
            root.paneOpen = true
            tryVerify(() => findChild(root, "context-pane-close") !== null)
            const close = findChild(root, "context-pane-close")
            waitForRendering(root)
            mouseClick(close)
            compare(root.closes, 1)
            verify(infoButton.activeFocus)
        }

        function test_paneIs240Wide() {
            root.paneOpen = true
            tryVerify(() => findChild(root, "context-pane") !== null)
            compare(findChild(root, "context-pane").width, 240)
        }
    }
}
