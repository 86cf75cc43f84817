import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Channel

// A channel's exceptions as a moderator and an owner use them: the list
// with its summaries and locks, adding an exception for a role below the
// user, removing one, viewing one above the user, and the add button's
// states.
Item {
    id: root
    width: 420
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: pageComponent; ChannelOverridesPage { anchors.fill: parent } }
    Component { id: routePageComponent; ChannelOverridesRoutePage { anchors.fill: parent } }

    TestCase {
        name: "ChannelOverrides"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() { ChannelListScreens.close() }
        function cleanup() {
            Theme.language = "en"
            for (let i = 0; i < 3 && root.overlay.children.length > 0; ++i) {
                keyClick(Qt.Key_Escape)
                wait(0)
            }
        }

        function openPage(setup) {
            const facade = ChannelListScreens.openOverrides(setup || {})
            return createTemporaryObject(pageComponent, root, { facade: facade })
        }

        function shown(item, name) {
            let found = null
            tryVerify(() => (found = findChild(item, name)) !== null && found.visible, 2000, name)
            return found
        }

        // Opened as a route, the page has a back button that leaves it; the
        // exceptions load as on the pane.
        function test_theRoutePageGoesBack() {
            const page = createTemporaryObject(routePageComponent, root,
                                               { facade: ChannelListScreens.openOverrides({}) })
            compare(findChild(page, "pane-header-title-text").text, "Permissions")
            shown(page, "override-row-role-r-everyone")
            tryVerify(() => ChannelListScreens.overrideRequests() === "load", 2000, ChannelListScreens.overrideRequests())
            mouseClick(shown(page, "channel-overrides-back"))
            compare(ChannelListScreens.overrideRequests(), "load|back")
        }

        function test_theExceptionsReadAsTheirSummaries_data() {
            return [
                { tag: "everyone", key: "override-row-role-r-everyone", title: "Everyone",
                  summary: "2 allowed · 1 denied", locked: false },
                { tag: "a role above the user", key: "override-row-role-r-admins", title: "Admins",
                  summary: "Nothing set", locked: true },
                { tag: "a member below the user", key: "override-row-member-u-ada", title: "Ada",
                  summary: "1 denied", locked: false },
            ]
        }
        function test_theExceptionsReadAsTheirSummaries(data) {
            const page = openPage({})
            const row = shown(page, data.key)
            compare(findChild(row, "design-row-title").text, data.title)
            compare(findChild(row, "design-row-subtitle").text, data.summary)
            const lock = findChild(row, "override-lock")
            compare(lock !== null && lock.visible, data.locked)
        }

        function test_aMemberWhoLeftIsNotListed() {
            const page = openPage({})
            shown(page, "override-row-member-u-ada")
            verify(findChild(page, "override-row-member-u-gone") === null)
            verify(ChannelListScreens.overrideRequests().startsWith("load"))
        }

        function test_aModeratorAddsAnExceptionForARoleBelow() {
            const page = openPage({})
            mouseClick(shown(page, "add-override"))
            const target = shown(root.overlay, "add-target-role-r-helpers")
            for (const above of ["add-target-role-r-mods", "add-target-role-r-admins", "add-target-member-u-oya",
                                 "add-target-member-u-bora"])
                verify(findChild(root.overlay, above) === null, above)
            mouseClick(target)
            const sends = shown(root.overlay, "override-setting-send_messages")
            mouseClick(findChild(sends, "override-allow"))
            // The form scrolls to its end, where "Save" is.
            const scroll = shown(root.overlay, "override-form-panel-scroll")
            scroll.contentY = scroll.contentHeight - scroll.height
            mouseClick(shown(root.overlay, "override-save"))
            tryVerify(() => ChannelListScreens.overrideRequests().endsWith("set r-helpers allow send_messages deny "),
                      2000, ChannelListScreens.overrideRequests())
        }

        function test_anExceptionAboveTheUserIsOnlyViewed() {
            const page = openPage({})
            mouseClick(shown(page, "override-row-role-r-admins"), 20, 10, Qt.RightButton)
            mouseClick(shown(root.overlay, "override-view"))
            verify(findChild(root.overlay, "override-remove") === null)
            const sends = shown(root.overlay, "override-setting-send_messages")
            verify(!sends.interactive)
            verify(!findChild(root.overlay, "override-save").visible)
        }

        function test_removingAnException() {
            const page = openPage({})
            mouseClick(shown(page, "override-row-member-u-ada"), 20, 10, Qt.RightButton)
            mouseClick(shown(root.overlay, "override-remove"))
            tryVerify(() => ChannelListScreens.overrideRequests().endsWith("remove u-ada"))
        }

        function test_theAddButton_data() {
            return [
                { tag: "ready", setup: {}, visible: true, enabled: true },
                { tag: "loading", setup: { status: "loading" }, visible: false, enabled: true },
                { tag: "saving", setup: { saving: true }, visible: true, enabled: false },
                { tag: "no exceptions yet", setup: { owner: true, status: "empty" }, visible: true, enabled: true },
            ]
        }
        function test_theAddButton(data) {
            const page = openPage(data.setup)
            const add = findChild(page, "add-override")
            compare(add.visible, data.visible)
            if (data.visible)
                compare(add.enabled, data.enabled)
        }

        function test_aChannelWithoutExceptionsSaysSo() {
            const page = openPage({ owner: true, status: "empty" })
            compare(shown(page, "channel-overrides-empty").title, "No exceptions here")
            Theme.language = "tr"
            tryCompare(findChild(page, "channel-overrides-empty"), "title", "Burada istisna yok")
        }
    }
}
