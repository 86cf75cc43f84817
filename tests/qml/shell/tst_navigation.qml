import QtQuick
import QtTest
import Kavru.Theme
import Kavru.Design
import Kavru.Shell

// The router's pages and the signed-in shell as a person meets them: the
// launch and not-found pages, the rail and tab bar across 720, the
// keyboard chords, the command menu, the settings placeholder, the voice
// bar padding and the incoming-call screen.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: viewComponent
        Item {
            id: frame
            property alias host: host
            anchors.fill: parent
            IncomingCallObserverView {
                anchors.fill: parent
                observer: Navigation.incomingCalls
                VoiceBarHost {
                    id: host
                    anchors.fill: parent
                    facade: Navigation.voiceBarHost
                    callStrip: Component { Rectangle { objectName: "test-call-strip"; height: 48; color: "green" } }
                    voiceBar: Component { Rectangle { objectName: "test-voice-bar"; height: 40; color: "blue" } }
                    RouterView { anchors.fill: parent; router: Navigation.router; focus: true }
                }
            }
        }
    }

    TestCase {
        name: "Navigation"
        when: windowShown

        function init() {
            Navigation.reset()
            root.width = 1000
            root.height = 700
        }
        function cleanup() {
            Navigation.placeVoiceMark("")
            Navigation.placeVoiceStrip("")
            Theme.language = "en"
            Theme.mode = 0
            ShellScreens.advance(250)
        }

        function open() {
            const view = createTemporaryObject(viewComponent, root)
            view.forceActiveFocus()
            return view
        }
        function signedIn(view) {
            Navigation.signIn("u-0123456789abcdef", "")
            tryVerify(function () { return findChild(view, "home-shell") !== null })
            const shell = findChild(view, "home-shell")
            shell.forceActiveFocus()
            return shell
        }

        function test_launchThenSignInPlaceholder() {
            const view = open()
            const page = findChild(view, "launch-page")
            verify(page !== null)
            // The page follows the theme in force.
            verify(Qt.colorEqual(page.color, Theme.colors.canvas))
            const mark = findChild(page, "launch-mark")
            compare(mark.width, 48)
            verify(String(mark.source).endsWith("/app_mark.png"))
            Theme.mode = 2
            verify(String(mark.source).endsWith("/app_mark_white.png"))
            ShellScreens.advance(250)
            verify(Qt.colorEqual(page.color, "#262c38"))
            Theme.mode = 1
            ShellScreens.advance(250)
            verify(Qt.colorEqual(page.color, "#e4e7f5"))
            Navigation.signOut()
            tryVerify(function () { return findChild(view, "placeholder-sign-in") !== null })
            compare(Navigation.topLocation, "/auth")
        }

        function test_notFoundGoesHome() {
            const view = open()
            signedIn(view)
            Navigation.go("/settings/nothing")
            tryVerify(function () { return findChild(view, "not-found") !== null })
            compare(findChild(view, "not-found-location").text, "/settings/nothing")
            mouseClick(findChild(view, "not-found-go-home"))
            compare(Navigation.topLocation, "/home")
            tryVerify(function () { return findChild(view, "home-shell") !== null })
        }

        function test_railAboveSevenTwentyTabBarBelow() {
            const view = open()
            const shell = signedIn(view)
            Navigation.setServers(["Kavru fans", "Çay ocağı", "Üçüncü"])
            const rail = findChild(shell, "shell-rail")
            verify(rail !== null)
            compare(rail.width, 88)
            compare(findChild(shell, "shell-rail-divider").width, 1)
            compare(findChild(shell, "shell-tab-bar"), null)
            compare(findChild(shell, "rail-chats").label, "Chats (Ctrl+1)")
            compare(findChild(shell, "rail-account").label, "u-0123456789…" + " · Settings (Ctrl+4)")
            tryCompare(Navigation, "serverLoads", 1)
            tryVerify(function () { return findChild(shell, "server-tile-s0") !== null })
            compare(findChild(shell, "server-tile-s0").Accessible.name, "Kavru fans, 3 mentions")
            compare(findChild(shell, "server-tile-s1").Accessible.name, "Çay ocağı, unread")
            compare(findChild(shell, "rail-servers").count, 3)

            root.width = 700
            tryVerify(function () { return findChild(shell, "shell-tab-bar") !== null })
            tryVerify(function () { return findChild(shell, "shell-rail") === null })
            mouseClick(findChild(shell, "tab-friends"))
            compare(Navigation.topLocation, "/friends")
            Theme.language = "tr"
            compare(findChild(shell, "tab-chats").label, "Sohbetler")
            Theme.language = "en"

            root.width = 1000
            tryVerify(function () { return findChild(shell, "shell-rail") !== null })
            tryCompare(Navigation, "serverLoads", 2)
        }

        // The voice area's return mark stands in the rail under the
        // servers, over its own facade; going to the channel opens the
        // servers.
        function test_theRailPlacesTheVoiceReturnMark() {
            Navigation.placeVoiceMark(Qt.resolvedUrl("FakeVoiceMark.qml"))
            Navigation.reset()
            const view = open()
            const shell = signedIn(view)
            const mark = findChild(shell, "fake-voice-mark")
            verify(mark !== null)
            verify(mark.screen !== null)
            const feedback = findChild(shell, "rail-feedback")
            tryVerify(() => mark.mapToItem(shell, 0, 0).y + mark.height <= feedback.mapToItem(shell, 0, 0).y,
                      1000, mark.mapToItem(shell, 0, 0).y + " " + feedback.mapToItem(shell, 0, 0).y)
            mouseClick(mark)
            compare(Navigation.topLocation, "/servers")
        }

        // On a compact window the voice area's bar stands above the tabs,
        // over its own facade; the medium shell has no tab bar to hold it.
        function test_theCompactTabBarPlacesTheVoiceBar() {
            Navigation.placeVoiceStrip(Qt.resolvedUrl("FakeVoiceStrip.qml"))
            Navigation.reset()
            root.width = 400
            const view = open()
            const shell = signedIn(view)
            tryVerify(() => findChild(shell, "fake-voice-strip") !== null)
            const strip = findChild(shell, "fake-voice-strip")
            verify(strip.screen !== null)
            const tab = findChild(shell, "tab-chats")
            tryVerify(() => strip.mapToItem(shell, 0, 0).y + strip.height <= tab.mapToItem(shell, 0, 0).y)
            verify(strip.mapToItem(shell, 0, 0).y >= findChild(shell, "shell-content").height - 1)
            root.width = 1000
            tryVerify(() => findChild(shell, "fake-voice-strip") === null)
        }

        function test_chordsAndReselection() {
            const view = open()
            const shell = signedIn(view)
            keyClick(Qt.Key_2, Qt.ControlModifier)
            compare(Navigation.topLocation, "/friends")
            keyClick(Qt.Key_5, Qt.ControlModifier)
            compare(Navigation.topLocation, "/friends")
            keyClick(Qt.Key_3, Qt.ControlModifier | Qt.ShiftModifier)
            compare(Navigation.topLocation, "/friends")
            Navigation.goServer("abc")
            compare(Navigation.topLocation, "/servers/abc")
            keyClick(Qt.Key_1, Qt.ControlModifier)
            compare(Navigation.topLocation, "/home")
            mouseClick(findChild(shell, "rail-servers"))
            compare(Navigation.topLocation, "/servers/abc")  // kept as it was left
            mouseClick(findChild(shell, "rail-servers"))
            compare(Navigation.topLocation, "/servers")  // re-selected: back to its first page
        }

        // A server tile's name shows after 400 ms of hovering on the design
        // clock, and goes when the pointer leaves.
        function test_serverTileNameAfterFourHundredMilliseconds() {
            const view = open()
            const shell = signedIn(view)
            Navigation.setServers(["Kavru fans", "Çay ocağı"])
            tryVerify(function () { return findChild(shell, "server-tile-s1") !== null })
            const tile = findChild(shell, "server-tile-s1")
            const tip = findChild(tile, "server-tile-tip")
            verify(tip !== null)
            compare(tip.text, "Çay ocağı")
            mouseMove(tile, tile.width / 2, tile.height / 2)
            tryVerify(function () { return tip.hovered })
            ShellScreens.advance(399)
            verify(!tip.visible)
            ShellScreens.advance(1)
            verify(tip.visible)
            mouseMove(shell, shell.width - 10, shell.height - 10)
            tryVerify(function () { return !tip.hovered })
            verify(!tip.visible)
            // Hovering again counts from the start.
            mouseMove(tile, tile.width / 2, tile.height / 2)
            tryVerify(function () { return tip.hovered })
            ShellScreens.advance(200)
            verify(!tip.visible)
            ShellScreens.advance(200)
            verify(tip.visible)
        }

        function test_settingsTabGlidesItsFirstPageBackToTheTop() {
            const view = open()
            const shell = signedIn(view)
            keyClick(Qt.Key_4, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "placeholder-settings") !== null })

            // Pressing Settings again glides its first page back to the top
            // in 260 ms on the design clock.
            root.height = 150
            const scroll = findChild(findChild(shell, "placeholder-settings"), "placeholder-scroll")
            tryVerify(function () { return scroll.contentHeight > scroll.height }, 3000, "content " + scroll.contentHeight + " in " + scroll.height)
            const bottom = scroll.contentHeight - scroll.height
            scroll.contentY = bottom
            verify(scroll.contentY > 0)
            keyClick(Qt.Key_4, Qt.ControlModifier)
            compare(scroll.contentY, bottom)  // nothing moves until the clock does
            ShellScreens.advance(64)
            const early = scroll.contentY
            verify(early < bottom && early > 0, "after 64 ms: " + early)
            ShellScreens.advance(66)
            const middle = scroll.contentY
            verify(middle < early && middle > 0, "after 130 ms: " + middle)
            ShellScreens.advance(130)
            compare(scroll.contentY, 0)
            ShellScreens.advance(100)
            compare(scroll.contentY, 0)
            root.height = 700
            compare(Navigation.topLocation, "/settings")
        }

        function test_commandMenuKeysAndOpening() {
            const view = open()
            const shell = signedIn(view)
            keyClick(Qt.Key_K, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            const menu = findChild(shell, "command-menu")
            const panel = findChild(menu, "command-menu-panel")
            compare(panel.width, 560)
            compare(panel.y, 96)
            verify(panel.height >= 144 && panel.height <= root.height - 120)
            const field = findChild(menu, "command-menu-field")
            tryVerify(function () { return field.activeFocus })
            tryVerify(function () { return findChild(menu, "command-hit-0") !== null })  // recent
            compare(findChild(menu, "command-hit-0").title, "Ada Yılmaz")

            keyClick(Qt.Key_K, Qt.ControlModifier)  // toggles it shut
            tryCompare(shell.facade, "commandMenu", null)

            keyClick(Qt.Key_K, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            const again = findChild(shell, "command-menu")
            const input = findChild(again, "command-menu-field")
            tryVerify(function () { return input.activeFocus })
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_D)
            tryVerify(function () { return findChild(again, "command-hit-1") !== null })
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)  // stays on the last hit
            verify(findChild(again, "command-hit-1").selected)
            keyClick(Qt.Key_Return)
            compare(Navigation.topLocation, "/chat/c2")
            tryCompare(shell.facade, "commandMenu", null)
        }

        function test_searchActionOpensTheMenu() {
            const view = open()
            const shell = signedIn(view)
            const button = findChild(findChild(shell, "placeholder-conversation-list"), "command-menu-button")
            verify(button.visible)
            mouseClick(button)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            keyClick(Qt.Key_Escape)
            tryCompare(shell.facade, "commandMenu", null)
        }

        function test_serverHitSelectsTheServerOnSplitWindows() {
            const view = open()
            const shell = signedIn(view)
            Navigation.setServers(["Design team", "Kavru"])
            keyClick(Qt.Key_K, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            const menu = findChild(shell, "command-menu")
            tryVerify(function () { return findChild(menu, "command-menu-field").activeFocus })
            keyClick(Qt.Key_K)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_V)
            tryVerify(function () { return findChild(menu, "command-hit-0") !== null && findChild(menu, "command-hit-0").title === "Kavru" })
            mouseClick(findChild(menu, "command-hit-0"))
            compare(Navigation.topLocation, "/servers")
            tryVerify(function () { return findChild(shell, "server-tile-s1") && findChild(shell, "server-tile-s1").selected })
        }

        function test_commandMenuEmptyTextsAndEscape() {
            const view = open()
            const shell = signedIn(view)
            keyClick(Qt.Key_K, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            const menu = findChild(shell, "command-menu")
            tryVerify(function () { return findChild(menu, "command-menu-field").activeFocus })
            keyClick(Qt.Key_Q)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Q)
            tryVerify(function () { return findChild(menu, "command-menu-empty").visible })
            compare(findChild(menu, "command-menu-empty").text, "Nothing matches.")
            keyClick(Qt.Key_Return)  // nothing to open: stays
            verify(shell.facade.commandMenu !== null)
            keyClick(Qt.Key_Escape)
            tryCompare(shell.facade, "commandMenu", null)
            compare(Navigation.topLocation, "/home")
        }

        function test_compactMenuIsAPage() {
            root.width = 600
            const view = open()
            const shell = signedIn(view)
            keyClick(Qt.Key_K, Qt.ControlModifier)
            tryVerify(function () { return findChild(shell, "command-menu") !== null })
            const panel = findChild(shell, "command-menu-panel")
            compare(panel.width, 600)
            compare(panel.y, 0)
            verify(!findChild(shell, "command-menu-legend").visible)
        }

        function test_contentPanesFollowTheMountedViews() {
            const panes = Navigation.contentPanes
            const first = createTemporaryQmlObject(
                "import Kavru.Shell; ShownInContentPane { paneId: 'c1'; kind: 'conversation' }", root)
            verify(!Navigation.showsConversation("c1"))  // no panes: records nothing
            first.panes = panes
            verify(Navigation.showsConversation("c1"))
            first.kind = "channel"
            verify(!Navigation.showsConversation("c1"))
            verify(Navigation.showsChannel("c1"))
            first.destroy()
            tryVerify(function () { return !Navigation.showsChannel("c1") })
        }

        function test_voiceBarPaddingFollowsTheStrips() {
            const view = open()
            signedIn(view)
            const host = view.host
            Navigation.push("/settings/about")
            Navigation.connectCall()
            tryVerify(function () { return findChild(host, "test-call-strip") !== null })
            tryCompare(host, "clearedPadding", 48)
            Navigation.setVoiceRoom(true)
            tryCompare(host, "clearedPadding", 88)
            host.keyboardInset = 300
            compare(host.clearedPadding, 0)
            host.keyboardInset = 0
            Navigation.pop()  // back on the shell at the medium size: the call strip only
            tryCompare(host, "clearedPadding", 48)
            Navigation.endCall()
            Navigation.setVoiceRoom(false)
            tryCompare(host, "clearedPadding", 0)
        }

        function test_incomingCallPushedOncePerRinging() {
            const view = open()
            signedIn(view)
            Navigation.ring()
            tryCompare(Navigation, "topLocation", "/calls/incoming")
            tryVerify(function () { return findChild(view, "placeholder-incoming-call") !== null })
            Navigation.ring()
            wait(0)
            verify(Navigation.pop())  // closed while it still rings
            compare(Navigation.topLocation, "/home")
            Navigation.ring()
            tryCompare(Navigation, "topLocation", "/calls/incoming")
            verify(Navigation.pop())
            compare(Navigation.topLocation, "/home")
        }
    }
}
