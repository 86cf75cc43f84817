import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design

// The design row and its actions: context menu on a secondary click,
// Shift+F10 and the menu key (not Control-click on Linux), the menu's
// flip near the right edge, Escape, keyboard choice, empty menus, the
// "No actions available" sheet, the sheet on a compact window, the focus
// ring only for keyboard focus and the hover strip only for dense rows.
Item {
    id: root
    width: 1024
    height: 768
    readonly property Item overlay: T.Overlay.overlay
    property var ran: []
    property int taps: 0

    readonly property var verbs: [
        { label: "Mark as read", icon: "done", key: "verb-read", action: () => root.ran = root.ran.concat(["read"]) },
        { label: "Mute", icon: "notifications_off", key: "verb-mute", action: () => root.ran = root.ran.concat(["mute"]) },
        { label: "Leave", icon: "logout", key: "verb-leave", destructive: true,
          action: () => root.ran = root.ran.concat(["leave"]) },
    ]

    Column {
        width: 360
        DesignRow {
            id: row
            objectName: "row"
            width: parent.width
            title: "Ayşe <i>Yılmaz</i>"
            subtitle: "Hello"
            actions: root.verbs
            hoverActions: [root.verbs[0]]
            dense: true
            tapAction: () => ++root.taps
            leading: Component { InitialsAvatar { name: "Ayşe Yılmaz"; size: 32 } }
            trailing: Component { CountBadge { count: 3 } }
        }
        DesignRow {
            id: nestedRow
            width: parent.width
            title: "Row with a message"
            actions: root.verbs
            trailing: Component {
                Rectangle {
                    objectName: "inner-message"
                    width: 80
                    height: 24
                    color: "transparent"
                    ContextMenuRegion {
                        anchors.fill: parent
                        menuAction: (point) => Surfaces.showRowActions(parent, [
                            { label: "Copy text", key: "verb-copy", action: () => root.ran = root.ran.concat(["copy"]) }],
                            { at: point })
                    }
                }
            }
        }
        DesignRow {
            id: plain
            objectName: "plain"
            width: parent.width
            title: "No actions"
            hoverActions: [root.verbs[0]]
        }
    }
    DesignRow {
        id: edgeRow
        x: root.width - 150
        y: 300
        width: 150
        title: "Edge"
        actions: root.verbs
    }

    TestCase {
        id: test
        name: "Rows"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        function find(name) { return findChild(root.overlay, name) }
        function menuPanel() { return find("row-actions-menu-panel") }
        function setWidth(width) {
            root.width = width
            tryCompare(Surfaces.rootOf(row), "width", width)
        }
        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            root.ran = []
            root.taps = 0
            setWidth(1024)
        }
        function cleanup() {
            keyClick(Qt.Key_Escape)
            settle()
        }

        function test_titleIsShownLiterally() {
            const title = findChild(row, "design-row-title")
            compare(title.text, "Ayşe <i>Yılmaz</i>")
            compare(title.textFormat, Text.PlainText)
        }

        function test_secondaryClickOpensTheMenu() {
            mouseClick(row, 50, 10, Qt.RightButton)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            compare(root.taps, 0)
            mouseClick(find("verb-mute"))
            tryCompare(root, "ran", ["mute"])
        }

        function test_innermostRegionOpensTheOnlyMenu() {
            mouseClick(findChild(nestedRow, "inner-message"), 10, 10, Qt.RightButton)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            verify(find("verb-copy") !== null)
            verify(find("verb-read") === null, "the row's own menu did not open")
            mouseClick(find("verb-copy"))
            tryCompare(root, "ran", ["copy"])
        }

        function test_controlClickKeepsItsSelectionMeaning() {
            mouseClick(row, 50, 10, Qt.LeftButton, Qt.ControlModifier)
            settle()
            verify(menuPanel() === null)
        }

        function test_keysOpenTheMenu_data() {
            return [
                { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
                { tag: "menu key", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
            ]
        }
        function test_keysOpenTheMenu(data) {
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            // The menu's node has the focus: ArrowDown takes the first verb,
            // Enter chooses it.
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(root, "ran", ["read"])
        }

        function test_escapeRunsNothing() {
            mouseClick(row, 50, 10, Qt.RightButton)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            keyClick(Qt.Key_Escape)
            tryVerify(() => menuPanel() === null)
            settle()
            compare(root.ran, [])
        }

        function test_destructiveVerbGetsASeparator() {
            mouseClick(row, 50, 10, Qt.RightButton)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            const mute = find("verb-mute")
            const leave = find("verb-leave")
            verify(leave.mapToItem(null, 0, 0).y - (mute.mapToItem(null, 0, 0).y + mute.height) >= 6)
        }

        function test_menuFlipsNearTheRightEdge_data() {
            return [
                { tag: "150 px from the edge", fromRight: 150, flipped: true },
                { tag: "300 px from the edge", fromRight: 300, flipped: false },
            ]
        }
        function test_menuFlipsNearTheRightEdge(data) {
            const clickX = root.width - data.fromRight
            const local = edgeRow.mapFromItem(null, clickX, 310)
            edgeRow.x = Math.min(edgeRow.x, clickX - 10)
            const p = edgeRow.mapFromItem(null, clickX, 310)
            mouseClick(edgeRow, p.x, p.y, Qt.RightButton)
            tryVerify(() => menuPanel() !== null && menuPanel().visible)
            const panel = menuPanel()
            const left = panel.mapToItem(null, 0, 0).x
            if (data.flipped)
                fuzzyCompare(left + panel.width, clickX, 1)
            else
                fuzzyCompare(left, clickX, 1)
            edgeRow.x = root.width - 150
        }

        function test_emptyMenusOpenNothing() {
            let done = 0
            verify(Surfaces.showRowActions(row, [], {}, () => ++done) === null)
            tryCompare(root, "taps", 0)
            tryVerify(() => done === 1)
            mouseClick(plain, 20, 10, Qt.RightButton)
            settle()
            verify(menuPanel() === null)
        }

        Component { id: header; StyledText { objectName: "sheet-header"; text: "Ayşe" } }

        function test_headerOnlyShowsNoActions() {
            Surfaces.showRowActions(row, [], { header: header })
            tryVerify(() => find("row-actions-empty") !== null && find("row-actions-empty").visible)
            compare(find("row-actions-empty").text, "No actions available")
            verify(find("sheet-header") !== null)
        }

        function test_compactWithoutPositionOpensASheet() {
            setWidth(600)
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            tryVerify(() => find("row-actions-sheet") !== null)
            verify(menuPanel() === null)
            mouseClick(find("verb-leave"))
            tryCompare(root, "ran", ["leave"])
        }

        function test_cascadingSubmenuChoosesForTheWholeMenu() {
            const nested = [{ label: "Parent", key: "verb-parent", submenu: () => [
                { label: "All", key: "verb-all", action: () => root.ran = root.ran.concat(["all"]) },
                { label: "None", key: "verb-none", action: () => root.ran = root.ran.concat(["none"]) }] }]
            Surfaces.showRowActions(row, nested, { at: Qt.point(100, 100) })
            tryVerify(() => find("verb-parent") !== null && find("verb-parent").visible)
            mouseClick(find("verb-parent"))
            tryVerify(() => find("verb-none") !== null)
            mouseClick(find("verb-none"))
            tryCompare(root, "ran", ["none"])
            tryVerify(() => menuPanel() === null)
        }

        function test_compactActionsMenuHasTouchRowsAndSubmenuSheets() {
            setWidth(600)
            const nested = [{ label: "Notifications", key: "verb-parent", submenu: () => [
                { label: "All", key: "verb-all", action: () => root.ran = root.ran.concat(["all"]) }] }]
            Surfaces.showActionsMenu(row, nested)
            tryVerify(() => find("verb-parent") !== null && menuPanel() !== null && menuPanel().visible)
            compare(find("verb-parent").height, 48)
            mouseClick(find("verb-parent"))
            tryVerify(() => find("row-actions-sheet") !== null && find("verb-all") !== null)
            mouseClick(find("verb-all"))
            tryCompare(root, "ran", ["all"])
        }

        // A submenu chosen once its menu or sheet has closed opens its sheet
        // only while the row it was opened from is still there.
        Component { id: shortLivedRow; Rectangle { width: 200; height: 40; color: "transparent" } }
        function test_aSubmenuOfARowThatWentOpensNothing_data() {
            return [
                { tag: "menu, row shown", sheet: false, gone: false },
                { tag: "menu, row gone", sheet: false, gone: true },
                { tag: "sheet, row shown", sheet: true, gone: false },
                { tag: "sheet, row gone", sheet: true, gone: true },
            ]
        }
        function test_aSubmenuOfARowThatWentOpensNothing(data) {
            setWidth(600)
            const context = createTemporaryObject(shortLivedRow, root, { y: 400 })
            const nested = [{ label: "Notifications", key: "verb-parent", submenu: () => [
                { label: "All", key: "verb-all", action: () => root.ran = root.ran.concat(["all"]) }] }]
            let done = 0
            if (data.sheet)
                Surfaces.showRowActions(context, nested, {}, () => ++done)
            else
                Surfaces.showActionsMenu(context, nested, () => ++done)
            let parentVerb = null
            tryVerify(() => (parentVerb = find("verb-parent")) !== null && parentVerb.visible)
            waitForRendering(parentVerb)
            if (data.gone) {
                // The row leaves while its verbs are open.
                context.destroy()
                settle()
            }
            mouseClick(parentVerb)
            if (data.gone) {
                tryVerify(() => done === 1)
                settle()
                verify(find("verb-all") === null)
                compare(root.ran, [])
            } else {
                let all = null
                tryVerify(() => (all = find("verb-all")) !== null && all.visible)
                waitForRendering(all)
                mouseClick(all)
                tryCompare(root, "ran", ["all"])
                tryVerify(() => done === 1)
            }
        }

        // A submenu opens with what its list holds and fills in when the
        // list changes, as a cascading menu and as a sheet.
        QtObject { id: loadingSubmenu; property var verbs: [] }
        function test_submenuFillsInLater_data() {
            return [{ tag: "cascading", width: 1024 }, { tag: "sheet", width: 600 }]
        }
        function test_submenuFillsInLater(data) {
            setWidth(data.width)
            loadingSubmenu.verbs = []
            let calls = 0
            const nested = [{ label: "Parent", key: "verb-parent", submenu: () => { ++calls; return loadingSubmenu } }]
            Surfaces.showActionsMenu(row, nested)
            tryVerify(() => find("verb-parent") !== null && find("verb-parent").visible)
            mouseClick(find("verb-parent"))
            if (data.width < 1000)
                tryVerify(() => find("row-actions-sheet") !== null)
            settle()
            compare(calls, 1)
            verify(find("verb-late") === null)
            loadingSubmenu.verbs = [{ label: "Late", key: "verb-late", action: () => root.ran = root.ran.concat(["late"]) }]
            tryVerify(() => find("verb-late") !== null && find("verb-late").visible)
            waitForRendering(find("verb-late"))
            mouseClick(find("verb-late"))
            tryCompare(root, "ran", ["late"])
            compare(calls, 1)
        }

        function test_submenuListIsAskedForOnce() {
            let calls = 0
            const nested = [{ label: "Parent", key: "verb-parent", submenu: () => { ++calls; return [
                { label: "All", key: "verb-all", action: () => root.ran = root.ran.concat(["all"]) }] } }]
            Surfaces.showRowActions(row, nested, { at: Qt.point(100, 100) })
            tryVerify(() => find("verb-parent") !== null && find("verb-parent").visible)
            mouseClick(find("verb-parent"))
            tryVerify(() => find("verb-all") !== null)
            mouseClick(find("verb-parent"))
            settle()
            tryVerify(() => find("verb-all") !== null && find("verb-all").visible)
            compare(calls, 1)
            waitForRendering(find("verb-all"))
            mouseClick(find("verb-all"))
            tryCompare(root, "ran", ["all"])
        }

        // A long list of verbs in the sheet scrolls under its fixed header;
        // the sheet stays inside the window.
        function test_longActionSheetScrolls() {
            setWidth(600)
            const many = []
            for (let i = 0; i < 40; ++i) {
                const n = i
                many.push({ label: "Verb " + n, key: "verb-" + n, action: () => root.ran = root.ran.concat([n]) })
            }
            Surfaces.showRowActions(row, many, { header: header })
            tryVerify(() => find("row-actions-sheet-list") !== null && find("verb-39") !== null)
            const list = find("row-actions-sheet-list")
            verify(list.contentHeight > root.height)
            verify(list.height < root.height)
            verify(list.interactive)
            verify(find("sheet-header").mapToItem(root, 0, 0).y >= 0)
            list.contentY = list.contentHeight - list.height
            const last = find("verb-39")
            const at = last.mapToItem(root, 0, 0)
            verify(at.y >= 0 && at.y + last.height <= root.height + 0.5)
            mouseClick(last)
            tryCompare(root, "ran", [39])
        }

        // A short list takes its own height and shows no scroll bar.
        function test_shortActionSheetDoesNotScroll() {
            setWidth(600)
            Surfaces.showRowActions(row, root.verbs, { header: header })
            tryVerify(() => find("row-actions-sheet-list") !== null && find("verb-leave") !== null)
            const list = find("row-actions-sheet-list")
            waitForRendering(list)
            compare(list.height, list.contentHeight)
            verify(!list.interactive)
            verify(!list.T.ScrollBar.vertical.visible)
        }

        function test_tapAnchor_data() {
            return [{ tag: "compact", width: 600, sheet: true }, { tag: "medium", width: 1024, sheet: false }]
        }
        function test_tapAnchor(data) {
            setWidth(data.width)
            const at = Surfaces.tapAnchor(row, Qt.point(120, 40))
            compare(at === null, data.sheet)
            if (!data.sheet)
                compare(at, Qt.point(120, 40))
            Surfaces.showRowActions(row, root.verbs, { at: at })
            if (data.sheet)
                tryVerify(() => find("row-actions-sheet") !== null)
            else
                tryVerify(() => menuPanel() !== null && menuPanel().visible)
        }

        // A custom row is built for the style it is shown in.
        Component { id: customRow; StyledText { objectName: "custom-row"; text: "Custom" } }
        function test_customRowGetsItsStyle_data() {
            return [{ tag: "menu", width: 1024, style: "menu" }, { tag: "sheet", width: 600, style: "sheet" }]
        }
        function test_customRowGetsItsStyle(data) {
            setWidth(data.width)
            const builtStyles = []
            const custom = [{ label: "Custom", builder: (style) => { builtStyles.push(style); return customRow } },
                            root.verbs[0]]
            Surfaces.showRowActions(row, custom, {})
            tryVerify(() => find("custom-row") !== null && find("custom-row").visible)
            compare(builtStyles[0], data.style)
            verify(find("verb-read") !== null)
        }

        function test_focusRingOnlyForKeyboardFocus() {
            const ring = findChild(row, "design-row-focus-ring")
            mouseClick(row, 50, 10)
            compare(root.taps, 1)
            verify(row.activeFocus)
            verify(!ring.visible, "no ring after a click")
            nestedRow.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            tryVerify(() => row.activeFocus)
            verify(ring.visible, "a ring for keyboard focus")
        }

        function test_hoverStripOnlyOnDenseRows() {
            const strip = findChild(row, "row-hover-actions")
            const plainStrip = findChild(plain, "row-hover-actions")
            mouseMove(row, 50, 10)
            tryVerify(() => strip.visible)
            compare(strip.color, Design.blend(Theme.colors.hover, Theme.colors.canvas))
            const overflow = findChild(strip, "row-hover-overflow")
            compare(overflow.hoverLabel, "More")
            compare(overflow.focusPolicy, Qt.NoFocus)
            Theme.language = "tr"
            compare(overflow.hoverLabel, "Diğer")
            Theme.language = "en"
            row.selected = true
            compare(strip.color, Theme.colors.accentSoft)
            row.selected = false
            mouseMove(plain, 50, 10)
            tryVerify(() => !strip.visible)
            settle()
            verify(!plainStrip.visible, "a row that is not dense shows no strip")
        }
    }
}
