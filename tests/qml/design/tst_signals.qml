import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design

// Conversation signals and strips: the header glyph and thread bubble by
// room kind, the community sheet with and without bots, the notice strip's
// optional parts and the furniture button without an action.
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay

    TestCase {
        name: "Signals"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }
        function find(name) { return findChild(root.overlay, name) }
        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            keyClick(Qt.Key_Escape)
            settle()
        }

        Component { id: glyph; RoomHeaderGlyph {} }
        function test_headerGlyph_data() {
            return [
                { tag: "text channel, no bots", kind: "text", bots: null, opens: true, botsSection: false },
                { tag: "text channel with bots", kind: "text", bots: ["Weather"], opens: true, botsSection: true },
                { tag: "text channel, bots that read nothing", kind: "text", bots: [], opens: true, botsSection: true },
                { tag: "secret channel", kind: "secret", bots: null, opens: false },
                { tag: "chat", kind: "directOrGroup", bots: null, opens: false },
            ]
        }
        function test_headerGlyph(data) {
            const item = createTemporaryObject(glyph, root, { kind: data.kind, bots: data.bots, x: 100, y: 100 })
            compare(item.Accessible.name, data.kind === "text" ? "Community" : "End-to-end encrypted")
            mouseClick(item)
            settle()
            const sheet = find("community-room-sheet")
            compare(sheet !== null, data.opens)
            if (data.opens) {
                compare(findChild(sheet, "community-room-bots").visible, data.botsSection)
                mouseClick(findChild(sheet, "community-room-sheet-done"))
                tryVerify(() => find("community-room-sheet") === null)
            }
        }

        Component { id: bubble; ThreadSignalBubble { width: 500 } }
        function test_threadBubbleNames() {
            const text = createTemporaryObject(bubble, root, { kind: "text" })
            verify(findChild(text, "community-thread-bubble") !== null)
            const chat = createTemporaryObject(bubble, root, { kind: "directOrGroup" })
            verify(findChild(chat, "community-thread-bubble") === null)
        }

        Component { id: strip; NoticeStrip { width: 400 } }
        function test_noticeStripParts() {
            const bare = createTemporaryObject(strip, root, { text: "Plain" })
            verify(!findChild(bare, "notice-strip-action").visible)
            verify(!findChild(bare, "notice-strip-dismiss").visible)
            let dismissed = 0
            const full = createTemporaryObject(strip, root, { text: "New device", actionLabel: "Review",
                                                               dismissAction: () => ++dismissed })
            verify(findChild(full, "notice-strip-action").visible)
            mouseClick(findChild(full, "notice-strip-dismiss"))
            compare(dismissed, 1)
        }

        Component { id: furniture; FurnitureButton { iconName: "mic"; label: "Mute"; tone: "danger" } }
        function test_furnitureButtonWithoutActionKeepsItsFadedOutline() {
            const item = createTemporaryObject(furniture, root)
            verify(!item.enabled)
            compare(item.background.border.width, 1)
            fuzzyCompare(item.background.border.color.a, Theme.colors.danger.a * 0.45, 0.01)
            // The glyph is faded once, to 38 %.
            const icon = findChild(item, "button-icon")
            verify(icon.visible)
            fuzzyCompare(icon.color.a, Theme.colors.danger.a * 0.38, 0.01)
        }
    }
}
