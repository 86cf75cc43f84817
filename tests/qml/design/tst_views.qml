import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import KavruTest

// The small views: badges and labels, skeleton rows, toasts on the manual
// clock, header heights and the hairline, the settings split's keys and the
// spoken names in both languages, the
// segmented control, the bulk toolbar, destinations, EnterFiresPrimary,
// and a theme switch that re-styles without rebuilding.
Item {
    id: root
    width: 1280
    height: 800
    readonly property Item overlay: T.Overlay.overlay

    ToastHost { id: toastHost; anchors.fill: parent }

    TestCase {
        id: test
        name: "Views"
        when: windowShown

        // Lets the events already posted (deliveries, Qt.callLater results)
        // run, without letting any time pass: a check after it shows that
        // something did not happen.
        function settle() {
            for (let i = 0; i < 3; ++i)
                wait(0)
        }

        function initTestCase() { Theme.reducedMotion = true }
        function cleanup() {
            Theme.language = "en"
            Toasts.clear()
        }

        Component { id: badge; CountBadge {} }
        function test_countBadge_data() {
            return [
                { tag: "0", count: 0, shown: "0", spoken: "0 unread" },
                { tag: "99", count: 99, shown: "99", spoken: "99 unread" },
                { tag: "100", count: 100, shown: "99+", spoken: "100 unread" },
                { tag: "1234 tr", count: 1234, shown: "99+", spoken: "1234 okunmamış", language: "tr" },
            ]
        }
        function test_countBadge(data) {
            Theme.language = data.language || "en"
            const item = createTemporaryObject(badge, root, { count: data.count })
            compare(findChild(item, "count-badge-text").text, data.shown)
            compare(item.Accessible.name, data.spoken)
            compare(item.height, 20)
            verify(item.width >= 20)
        }

        Component { id: section; SectionLabel {} }
        function test_sectionLabelUpperCaseForTheLanguage() {
            Theme.language = "tr"
            const item = createTemporaryObject(section, root, { text: "istekler" })
            compare(findChild(item, "section-label-text").text, "İSTEKLER")
            compare(item.Accessible.name, "istekler")
        }

        Component { id: live; LiveBadge {} }
        function test_livePill_data() {
            return [{ tag: "en", language: "en", text: "LIVE" }, { tag: "tr", language: "tr", text: "CANLI" }]
        }
        function test_livePill(data) {
            Theme.language = data.language
            const item = createTemporaryObject(live, root)
            compare(findChild(item, "live-badge-text").text, data.text)
        }

        function test_languageSwitchRewordsShownViews() {
            Theme.language = "en"
            const item = createTemporaryObject(live, root)
            const text = findChild(item, "live-badge-text")
            compare(text.text, "LIVE")
            Theme.language = "tr"
            compare(findChild(item, "live-badge-text"), text)
            compare(text.text, "CANLI")
        }

        Component { id: skeleton; SkeletonRows { width: 400 } }
        function test_skeletonStaticWithReducedMotion_data() {
            return [{ tag: "reduced", reduced: true }, { tag: "motion", reduced: false }]
        }
        function test_skeletonStaticWithReducedMotion(data) {
            Theme.reducedMotion = data.reduced
            const item = createTemporaryObject(skeleton, root, { count: 3 })
            const block = findChild(item, "skeleton-block")
            if (data.reduced) {
                verify(!item.pulsing)
                compare(block.opacity, 0.7)
            } else {
                verify(item.pulsing)
            }
            Theme.reducedMotion = true
            verify(!item.pulsing)
            tryCompare(block, "opacity", 0.7)
        }

        Component { id: empty; EmptyState { width: 400 } }
        function test_emptyStateWithTitleOnly() {
            const item = createTemporaryObject(empty, root, { title: "No friends yet" })
            verify(!findChild(item, "empty-state-body").visible)
            compare(findChild(item, "empty-state-title").text, "No friends yet")
        }

        function test_toastsOneAtATimeOnTheManualClock() {
            Surfaces.showToast(root, "Saved")
            Surfaces.showToast(root, "Couldn't update. Try again.", true, "refusal-toast")
            const text = findChild(root.overlay, "toast-text")
            compare(text.text, "Saved")
            TestClock.advance(3999)
            compare(text.text, "Saved")
            TestClock.advance(1)
            compare(text.text, "Couldn't update. Try again.")
            const toast = findChild(root.overlay, "refusal-toast")
            verify(toastHost.messenger.showing)
            // 360 wide, 24 from the left and bottom edges of a 1280 window.
            const at = toast.mapToItem(null, 0, 0)
            compare(toast.width, 360)
            compare(at.x, 24)
            compare(at.y + toast.height, root.height - 24)
            TestClock.advance(5999)
            verify(toastHost.messenger.showing)
            TestClock.advance(1)
            verify(!toastHost.messenger.showing)
            tryVerify(() => !toast.visible)
        }

        Component { id: sheetBody; Item { objectName: "sheet-under-toast"; implicitHeight: 400
            property int clicks: 0
            MouseArea { anchors.fill: parent; onClicked: parent.clicks++ } } }
        function test_toastShowsAboveASheet() {
            const sheet = Surfaces.showAdaptiveSheet(root, sheetBody, {})
            tryVerify(() => findChild(root.overlay, "sheet-under-toast") !== null)
            Surfaces.showToast(root, "Copied")
            const toast = findChild(root.overlay, "toast")
            tryVerify(() => toast.visible)
            const body = findChild(root.overlay, "sheet-under-toast")
            // The toast's own area is on top of the sheet...
            verify(toast.parent.z > body.parent.parent.z, "the toast stacks above the sheet")
            const p = toast.mapToItem(root.overlay, toast.width / 2, toast.height / 2)
            compare(root.overlay.childAt(p.x, p.y), toast.parent, "the toast is topmost where it stands")
            // ...and the sheet beside the toast still takes clicks.
            mouseClick(body, 10, 10)
            compare(body.clicks, 1)
            sheet.close()
            Toasts.clear()
        }

        Component {
            id: headerWithList
            Item {
                width: 400
                height: 300
                property alias header: paneHeader
                property alias list: list
                PaneHeader { id: paneHeader; width: parent.width; title: "Members"; scrollSource: list }
                ListView {
                    id: list
                    y: paneHeader.height
                    width: parent.width
                    height: parent.height - y
                    model: 100
                    delegate: Item { width: 400; height: 40 }
                }
            }
        }
        Component { id: header; PaneHeader { width: 400 } }
        function test_headerTitleMenu() {
            let ran = 0
            const item = createTemporaryObject(header, root, {
                title: "Design team", titleMenuOnClick: true,
                titleMenu: (ctx) => [{ label: "Mute", key: "title-verb-mute", action: () => ++ran }]
            })
            const door = findChild(item, "pane-header-title-menu")
            verify(door !== null)
            mouseClick(door, 20, door.height / 2)
            tryVerify(() => findChild(root.overlay, "title-verb-mute") !== null)
            mouseClick(findChild(root.overlay, "title-verb-mute"))
            tryVerify(() => ran === 1)
        }
        function test_headerHeights_data() {
            return [
                { tag: "compact with subtitle", props: { compact: true, subtitle: "x" }, height: 48 },
                { tag: "plain", props: {}, height: 56 },
                { tag: "subtitle", props: { subtitle: "3 online" }, height: 64 },
                { tag: "reserved", props: { reserveSubtitle: true }, height: 64 },
                { tag: "large", props: { large: true }, height: 64 },
            ]
        }
        function test_headerHeights(data) {
            const item = createTemporaryObject(header, root, Object.assign({ title: "T" }, data.props))
            compare(item.height, data.height)
        }
        function test_hairlineWhenScrolledUnder() {
            const pane = createTemporaryObject(headerWithList, root)
            const hairline = findChild(pane.header, "pane-header-hairline")
            compare(hairline.opacity, 0)
            pane.list.contentY = 200
            tryCompare(hairline, "opacity", 1)
            pane.list.contentY = 0
            tryCompare(hairline, "opacity", 0)
        }
        function test_hairlineOfAReversedThread() {
            const pane = createTemporaryObject(headerWithList, root)
            pane.list.verticalLayoutDirection = ListView.BottomToTop
            pane.list.positionViewAtBeginning()
            const hairline = findChild(pane.header, "pane-header-hairline")
            tryCompare(hairline, "opacity", 1)
            pane.list.positionViewAtEnd()
            tryCompare(hairline, "opacity", 0)
        }

        // Names read aloud come from the text table in the language in force.
        Component { id: plainDialog; DesignDialog {} }
        function test_spokenNamesFollowTheLanguage_data() {
            return [
                { tag: "en", language: "en", dismiss: "Dismiss" },
                { tag: "tr", language: "tr", dismiss: "Kapat" }
            ]
        }
        function test_spokenNamesFollowTheLanguage(data) {
            Theme.language = data.language
            compare(createTemporaryObject(plainDialog, root).barrierLabel, data.dismiss)
        }

        Component { id: segmented; SegmentedControl {} }
        function test_segmentedControl() {
            const changes = []
            const item = createTemporaryObject(segmented, root, {
                options: [{ value: "off", label: "Off", key: "seg-off" },
                          { value: "medium", label: "Medium", key: "seg-medium" },
                          { value: "high", label: "High", key: "seg-high", pending: true },
                          { value: "max", label: "Max", key: "seg-max", available: false }],
                selectedValue: "medium",
                changeAction: (v) => changes.push(v)
            })
            compare(item.height, 32)
            compare(findChild(item, "segment-divider-1").color, Theme.colors.accent)
            compare(findChild(item, "segment-divider-2").color, Theme.colors.accent)
            compare(findChild(item, "segment-divider-3").color, Theme.colors.border)
            mouseClick(findChild(item, "seg-medium"))
            mouseClick(findChild(item, "seg-high"))
            mouseClick(findChild(item, "seg-max"))
            mouseClick(findChild(item, "seg-off"))
            compare(changes, ["medium", "off"])
            item.selectedValue = "none"
            compare(findChild(item, "segment-divider-1").color, Theme.colors.border)
        }

        Component { id: bulk; BulkToolbar { width: 900 } }
        function test_bulkToolbarShowsThreeVerbsAndConfirms() {
            const ran = []
            const verbs = []
            for (let i = 0; i < 5; ++i)
                verbs.push({ label: "Verb " + i, key: "bulk-" + i, action: () => ran.push(i),
                             title: (n) => "Kick " + n + " members?", message: (n) => "They can come back." })
            const item = createTemporaryObject(bulk, root, { count: 4, verbs: verbs })
            compare(findChild(item, "bulk-toolbar-count").text, "4 selected")
            verify(findChild(item, "bulk-2") !== null)
            verify(findChild(item, "bulk-3") === null)
            mouseClick(findChild(item, "bulk-0"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog") !== null)
            mouseClick(findChild(root.overlay, "confirm-dialog-cancel"))
            settle()
            compare(ran, [])
            mouseClick(findChild(item, "bulk-1"))
            tryVerify(() => findChild(root.overlay, "confirm-dialog-confirm") !== null
                            && findChild(root.overlay, "confirm-dialog-confirm").visible)
            mouseClick(findChild(root.overlay, "confirm-dialog-confirm"))
            tryCompare(ran, "length", 1)
            compare(ran[0], 1)
        }

        Component { id: destination; ShellDestination {} }
        function test_destinationSpokenLabel_data() {
            return [{ tag: "no count", count: 0, spoken: "Friends", badge: false },
                    { tag: "three", count: 3, spoken: "Friends, 3 unread", badge: true }]
        }
        function test_destinationSpokenLabel(data) {
            const item = createTemporaryObject(destination, root, { label: "Friends", icon: "group", count: data.count })
            compare(item.Accessible.name, data.spoken)
            compare(findChild(item, "shell-destination-badge").visible, data.badge)
        }

        Component {
            id: picker
            EnterFiresPrimary {
                width: 300
                height: 200
                property int confirmed: 0
                property int chosen: 0
                canFire: () => chosen > 0
                primaryAction: () => ++confirmed
                KTextField { objectName: "search"; width: 200 }
                KButton { objectName: "pick"; y: 60; text: "Pick" }
            }
        }
        function test_enterFiresPrimary_data() {
            return [
                { tag: "nothing chosen", chosen: 0, focus: "pick", key: Qt.Key_Return, mods: Qt.NoModifier, fires: 0 },
                { tag: "one chosen", chosen: 1, focus: "pick", key: Qt.Key_Return, mods: Qt.NoModifier, fires: 1 },
                { tag: "Shift+Enter", chosen: 1, focus: "pick", key: Qt.Key_Return, mods: Qt.ShiftModifier, fires: 0 },
                { tag: "keypad Enter", chosen: 1, focus: "pick", key: Qt.Key_Enter, mods: Qt.KeypadModifier, fires: 1 },
                { tag: "in the search field", chosen: 1, focus: "search", key: Qt.Key_Return, mods: Qt.NoModifier, fires: 0 },
            ]
        }
        function test_enterFiresPrimary(data) {
            const item = createTemporaryObject(picker, root, { chosen: data.chosen })
            const target = findChild(item, data.focus)
            if (data.focus === "pick")
                target.enterActivates = false
            target.forceActiveFocus()
            keyClick(data.key, data.mods)
            compare(item.confirmed, data.fires)
        }

        Component {
            id: styledRow
            DesignRow { width: 300; title: "Row"; selected: true }
        }
        function test_themeSwitchRestylesWithoutRebuilding() {
            const row = createTemporaryObject(styledRow, root)
            const title = findChild(row, "design-row-title")
            Theme.mode = 1
            Theme.finishBlend()
            const lightColor = title.color.toString()
            Theme.reducedMotion = false
            Theme.mode = 2
            compare(title.color.toString(), lightColor, "the blend starts from the palette on screen")
            TestClock.advance(96)
            verify(title.color.toString() !== lightColor, "half way")
            TestClock.advance(104)
            compare(findChild(row, "design-row-title"), title, "the same view, not a rebuilt one")
            compare(title.color.toString(), "#e8ecf2")
            verify(!Theme.blending)
            Theme.reducedMotion = true
            Theme.mode = 0
        }

        Component { id: avatar; InitialsAvatar {} }
        function test_avatars_data() {
            return [
                { tag: "initials", props: { name: "ada lovelace byron", presence: "online" }, letters: "AL",
                  spoken: "ada lovelace byron, online", dot: true },
                { tag: "markup", props: { name: "<b>x</b> y" }, letters: "<Y", spoken: "<b>x</b> y", dot: false },
                { tag: "deleted", props: { name: "Deleted account", presence: "online", deleted: true }, letters: "",
                  spoken: "Deleted account", dot: false },
            ]
        }
        function test_avatars(data) {
            const item = createTemporaryObject(avatar, root, Object.assign({ size: 40 }, data.props))
            const letters = findChild(item, "avatar-initials")
            if (data.letters.length > 0) {
                compare(letters.text, data.letters)
                compare(letters.textFormat, Text.PlainText)
            } else {
                verify(!letters.visible)
                verify(findChild(item, "avatar-deleted-icon").visible)
            }
            compare(findChild(item, "avatar-presence-dot").visible, data.dot)
        }
    }
}
