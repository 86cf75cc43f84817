import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import KavruTest

// Gestures and timers on the design clock: the menus of text runs inside
// a message (secondary click, long press, one menu per press), the row's
// long press, the skeleton's appearance delay, and the list tile and
// floating action button taking their colour roles.
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay
    property var opened: []
    property var tapped: []

    Column {
        width: 400
        // A message with one mention run, inside a region of its own.
        Rectangle {
            id: message
            objectName: "message"
            width: 400
            height: 40
            color: "transparent"
            ContextMenuRegion {
                anchors.fill: parent
                menuAction: (point) => root.opened = root.opened.concat([{ who: "message", at: point }])
            }
            Text {
                id: messageText
                objectName: "message-text"
                // A fixed test text; views build theirs from escaped runs.
                textFormat: Text.StyledText
                text: '<a href="mention:ada">@ada</a> wrote plain words here'
                font.pixelSize: 16
                onLinkActivated: (link) => spans.activate(link)
                ContextMenuSpanArea {
                    id: spans
                    menuFor: (link) => link === "mention:ada"
                             ? (point) => root.opened = root.opened.concat([{ who: link, at: point }])
                             : null
                    onLinkTapped: (link) => root.tapped = root.tapped.concat([link])
                }
            }
        }
        DesignRow {
            id: row
            width: 400
            title: "Ada"
            actions: [{ label: "Mute", key: "verb-mute", action: () => {} }]
            tapAction: () => root.tapped = root.tapped.concat(["row"])
        }
        Rectangle {
            id: regionHost
            width: 400
            height: 30
            color: "transparent"
            property var longPressSetting: undefined
            ContextMenuRegion {
                id: actionsRegion
                anchors.fill: parent
                rowActions: (item) => [{ label: "Copy", key: "verb-copy-region",
                                         action: () => root.tapped = root.tapped.concat(["copy"]) }]
                opensOnLongPress: regionHost.longPressSetting
            }
        }
        Rectangle {
            id: plainRegionHost
            width: 400
            height: 30
            color: "transparent"
            ContextMenuRegion {
                anchors.fill: parent
                menuAction: (point) => root.opened = root.opened.concat([{ who: "plain", at: point }])
            }
        }
        DesignRow {
            id: bare
            width: 400
            title: "No actions"
            tapAction: () => root.tapped = root.tapped.concat(["bare"])
        }
    }

    TestCase {
        id: test
        name: "Gestures"
        when: windowShown

        function find(name) { return findChild(root.overlay, name) }
        function menuPanel() { return find("row-actions-menu-panel") }
        function runPoint() { return { x: 8, y: messageText.height / 2 } }
        function plainPoint() { return { x: messageText.contentWidth - 8, y: messageText.height / 2 } }

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            root.opened = []
            root.tapped = []
        }
        function cleanup() {
            if (menuPanel() !== null) {
                keyClick(Qt.Key_Escape)
                tryVerify(() => menuPanel() === null)
            }
        }

        function test_secondaryClickOnARunOpensOnlyItsMenu() {
            const p = runPoint()
            mouseClick(messageText, p.x, p.y, Qt.RightButton)
            compare(root.opened.length, 1)
            compare(root.opened[0].who, "mention:ada")
            const at = messageText.mapToItem(null, p.x, p.y)
            fuzzyCompare(root.opened[0].at.x, at.x, 0.5)
            fuzzyCompare(root.opened[0].at.y, at.y, 0.5)
            compare(root.tapped, [])
        }

        function test_secondaryClickBesideTheRunsReachesTheMessage() {
            const p = plainPoint()
            verify(messageText.linkAt(p.x, p.y) === "")
            mouseClick(messageText, p.x, p.y, Qt.RightButton)
            compare(root.opened.length, 1)
            compare(root.opened[0].who, "message")
        }

        function test_controlClickOpensNothingOnLinux() {
            const p = runPoint()
            mouseClick(messageText, p.x, p.y, Qt.LeftButton, Qt.ControlModifier)
            compare(root.opened, [])
        }

        function test_runPress_data() {
            return [
                { tag: "tap", holdMs: 0, moveBy: 0, menus: 0, taps: 1 },
                { tag: "held 499 ms", holdMs: 499, moveBy: 0, menus: 0, taps: 1 },
                { tag: "long press", holdMs: 500, moveBy: 0, menus: 1, taps: 0 },
                // Still over the run: the text's own tap handling decides.
                { tag: "long press moved 30 px", holdMs: 600, moveBy: 30, menus: 0, taps: 1 },
            ]
        }
        function test_runPress(data) {
            const p = runPoint()
            const haptics = Design.hapticTapCount()
            mousePress(messageText, p.x, p.y)
            if (data.moveBy > 0)
                mouseMove(messageText, p.x + data.moveBy, p.y)
            TestClock.advance(data.holdMs)
            compare(root.opened.length, data.menus)
            if (data.menus > 0) {
                compare(root.opened[0].who, "mention:ada")
                compare(root.opened[0].at, null)
            }
            compare(Design.hapticTapCount() - haptics, data.menus)
            mouseRelease(messageText, p.x + data.moveBy, p.y)
            compare(root.tapped.length, data.taps)
            if (data.taps > 0)
                compare(root.tapped[0], "mention:ada")
        }

        function test_rowLongPressOnTheDesignClock() {
            const haptics = Design.hapticTapCount()
            mousePress(row, 50, 10)
            TestClock.advance(499)
            verify(menuPanel() === null)
            TestClock.advance(1)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            compare(Design.hapticTapCount() - haptics, 1)
            mouseRelease(row, 50, 10)
            compare(root.tapped, [], "a long press does not tap")
        }

        function test_rowWithoutActionsOpensNothingOnALongPress() {
            mousePress(bare, 50, 10)
            TestClock.advance(1000)
            mouseRelease(bare, 50, 10)
            verify(menuPanel() === null)
            compare(root.tapped, ["bare"])
        }

        function test_rowActionsRegion_data() {
            return [
                { tag: "secondary click", right: true, setting: undefined, opens: true },
                { tag: "long press, default", right: false, setting: undefined, opens: true },
                { tag: "long press, switched off", right: false, setting: false, opens: false },
            ]
        }
        function test_rowActionsRegion(data) {
            regionHost.longPressSetting = data.setting
            if (data.right) {
                mouseClick(regionHost, 40, 10, Qt.RightButton)
            } else {
                mousePress(regionHost, 40, 10)
                TestClock.advance(500)
                mouseRelease(regionHost, 40, 10)
            }
            if (data.opens) {
                tryVerify(() => menuPanel() !== null && menuPanel().visible)
                mouseClick(find("verb-copy-region"))
                tryCompare(root, "tapped", ["copy"])
            } else {
                verify(menuPanel() === null)
                verify(!actionsRegion.longPressed)
            }
            regionHost.longPressSetting = undefined
        }

        function test_plainRegionOpensNothingOnALongPress() {
            mousePress(plainRegionHost, 40, 10)
            TestClock.advance(1000)
            mouseRelease(plainRegionHost, 40, 10)
            compare(root.opened, [])
            mouseClick(plainRegionHost, 40, 10, Qt.RightButton)
            compare(root.opened.length, 1)
            compare(root.opened[0].who, "plain")
        }

        Component { id: skeleton; SkeletonRows { width: 400; count: 2 } }
        function test_skeletonDelay_data() {
            return [
                { tag: "zero", delay: 0, visibleAt: 0 },
                { tag: "negative", delay: -5, visibleAt: 0 },
                { tag: "300 ms", delay: 300, visibleAt: 300 },
            ]
        }
        function test_skeletonDelay(data) {
            const item = createTemporaryObject(skeleton, root, { delay: data.delay })
            const block = findChild(item, "skeleton-block")
            if (data.visibleAt > 0) {
                verify(!block.visible)
                compare(item.implicitHeight, 0)
                TestClock.advance(data.visibleAt - 1)
                verify(!block.visible)
                TestClock.advance(1)
            }
            verify(block.visible)
            verify(item.implicitHeight > 0)
        }

        function test_skeletonGoneBeforeItsDelayFiresNothing() {
            const item = skeleton.createObject(root, { delay: 300 })
            const timer = findChild(item, "skeleton-delay")
            verify(timer.running)
            item.destroy()
            wait(0) // the deferred deletion
            TestClock.advance(1000)
        }

        Component { id: tile; KListTile { width: 300; title: "Devices"; subtitle: "2 signed in"; iconName: "devices" } }
        function test_listTileColourRoles_data() {
            return [
                { tag: "light", mode: 1, selected: false },
                { tag: "light selected", mode: 1, selected: true },
                { tag: "dark", mode: 2, selected: false },
                { tag: "dark selected", mode: 2, selected: true },
            ]
        }
        function test_listTileColourRoles(data) {
            Theme.mode = data.mode
            Theme.finishBlend()
            const item = createTemporaryObject(tile, root, { selected: data.selected })
            const ground = findChild(item, "list-tile-ground")
            compare(ground.radius, 6)
            compare(ground.color, data.selected ? Theme.colors.accentSoft : Qt.rgba(0, 0, 0, 0))
            compare(findChild(item, "list-tile-icon").color, data.selected ? Theme.colors.accent : Theme.colors.textFaint)
            const title = findChild(item, "list-tile-title")
            compare(title.color, data.selected ? Theme.colors.accent : Theme.colors.text)
            compare(title.font.weight, 500)
            compare(title.font.pixelSize, 15)
            const subtitle = findChild(item, "list-tile-subtitle")
            compare(subtitle.color, Theme.colors.textMuted)
            compare(subtitle.font.pixelSize, 13)
            Theme.mode = 0
            Theme.finishBlend()
        }

        Component { id: fab; KFloatingButton { hoverLabel: "New chat" } }
        function test_floatingButtonColourRoles_data() {
            return [{ tag: "light", mode: 1 }, { tag: "dark", mode: 2 }]
        }
        function test_floatingButtonColourRoles(data) {
            Theme.mode = data.mode
            Theme.finishBlend()
            let clicks = 0
            const item = createTemporaryObject(fab, root, { x: 500, y: 500 })
            item.clicked.connect(() => ++clicks)
            const ground = findChild(item, "floating-button-ground")
            compare(ground.color, Theme.colors.accent)
            compare(ground.radius, 12)
            compare(findChild(item, "floating-button-icon").color, Theme.colors.onAccent)
            const shadow = findChild(item, "floating-button-shadow")
            compare(item.elevation, 2)
            compare(shadow.rings, 4)
            mouseMove(item, 20, 20)
            tryCompare(item, "elevation", 3)
            compare(shadow.rings, 6)
            mouseClick(item, 20, 20)
            compare(clicks, 1)
            compare(item.Accessible.name, "New chat")
            Theme.mode = 0
            Theme.finishBlend()
        }
    }
}
