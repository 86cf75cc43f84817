import QtQuick
import QtTest
import Kavru.Theme
import Kavru.App

// The launch page, the start-up failure, the update card and the update
// page, as a person meets them: by view identifiers, keys and clicks.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: rootViewComponent; RootView { anchors.fill: parent } }
    Component {
        id: errorComponent
        StartupErrorPage {
            anchors.fill: parent
            colors: Theme.colors
            title: "Kavru couldn't start"
            step: "Step: database"
            error: "file is not a database"
            quitText: "Quit"
        }
    }
    Component { id: promptComponent; UpdatePrompt { anchors.fill: parent } }
    Component { id: pageComponent; UpdatePage { anchors.fill: parent } }

    TestCase {
        name: "AppPages"
        when: windowShown

        function cleanup() {
            Theme.language = "en"
            Theme.mode = 0
        }

        // The root view's first frame is the router's launch page, in the
        // colours the start hands over, and it goes once the start ends.
        function test_launchPage_data() {
            return [
                { tag: "light", dark: false, canvas: "#e4e7f5", mark: "app_mark.png" },
                { tag: "dark", dark: true, canvas: "#262c38", mark: "app_mark_white.png" }
            ]
        }
        function test_launchPage(data) {
            const view = createTemporaryObject(rootViewComponent, root,
                                              { dark: data.dark, canvas: data.canvas, colors: Theme.colors })
            const page = findChild(view, "launch-page")
            verify(page !== null)
            verify(page.visible)
            compare(page.width, view.width)
            verify(Qt.colorEqual(page.color, data.canvas))
            const mark = findChild(page, "launch-mark")
            compare(mark.width, 48)
            verify(String(mark.source).endsWith("/" + data.mark))
            tryCompare(mark, "status", Image.Ready)
            view.phase = "error"
            tryVerify(function () { return findChild(view, "launch-page") === null })
        }

        // The failure is drawn in the palette the start hands the root view,
        // light or dark, as the launch page before it.
        function test_startupErrorFollowsThePalette_data() {
            return [
                { tag: "light", mode: 1, mark: "app_mark.png" },
                { tag: "dark", mode: 2, mark: "app_mark_white.png" }
            ]
        }
        function test_startupErrorFollowsThePalette(data) {
            Theme.mode = data.mode
            const palette = {}
            for (const role of ["canvas", "text", "textMuted", "accent", "accentHover", "onAccent"])
                palette[role] = Theme.colors[role]
            const view = createTemporaryObject(rootViewComponent, root, {
                dark: Theme.dark, canvas: palette.canvas, colors: palette,
                failureTitle: "Kavru couldn't start", failureStep: "Step: database",
                failureError: "file is not a database", quitText: "Quit"
            })
            view.phase = "error"
            tryVerify(function () { return findChild(view, "startup-error") !== null })
            const page = findChild(view, "startup-error")
            verify(Qt.colorEqual(page.color, palette.canvas))
            verify(Qt.colorEqual(findChild(page, "startup-error-title").color, palette.text))
            verify(Qt.colorEqual(findChild(page, "startup-error-step").color, palette.textMuted))
            verify(Qt.colorEqual(findChild(page, "startup-error-line").color, palette.text))
            const quit = findChild(page, "startup-error-quit")
            verify(Qt.colorEqual(quit.color, palette.accent))
            verify(Qt.colorEqual(findChild(page, "startup-error-quit-label").color, palette.onAccent))
            verify(String(findChild(page, "startup-error-mark").source).endsWith("/" + data.mark))
        }

        function test_startupErrorQuitsByClickAndKey() {
            const page = createTemporaryObject(errorComponent, root)
            const quits = signalSpy.createObject(page, { target: page, signalName: "quitRequested" })
            compare(findChild(page, "startup-error-step").text, "Step: database")
            compare(findChild(page, "startup-error-line").text, "file is not a database")
            mouseClick(findChild(page, "startup-error-quit"))
            compare(quits.count, 1)
            findChild(page, "startup-error-quit").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(quits.count, 2)
        }

        function test_cardShowsOnlyWhenReadyAndFollowsTheStages() {
            AppScreens.reset(true, false)
            tryVerify(() => AppScreens.started)  // the host's first answer
            const layer = createTemporaryObject(promptComponent, root, { facade: AppScreens.prompt() })
            const card = findChild(layer, "update-prompt")
            verify(!card.visible)
            AppScreens.hostCalls("started", null)
            AppScreens.hostCalls("ready", "2.4.0")
            tryCompare(card, "visible", true)
            compare(findChild(layer, "update-prompt-body").text, "Kavru 2.4.0 is downloaded. Kavru restarts to install it.")
            // The card sits in the bottom-right corner, 440 wide, 24 from the edges.
            compare(card.width, 440)
            compare(card.x + card.width, root.width - 24)
            compare(card.y + card.height, root.height - 24)

            waitForRendering(layer)
            mouseClick(findChild(layer, "update-install"))
            tryCompare(AppScreens, "installs", 1)
            // The host refused: the card says so and offers the address.
            tryCompare(findChild(layer, "update-prompt-body"), "text",
                       "Kavru 2.4.0 couldn't be installed. Download it from the address below.")
            verify(findChild(layer, "update-close").visible)
            compare(findChild(layer, "update-prompt-address").text, "https://kavru.app/download/macos")
            waitForRendering(layer)
            mouseClick(findChild(layer, "update-close"))
            tryCompare(card, "visible", false)
            compare(AppScreens.laters, 1)
        }

        function test_laterHidesTheCardInTurkishToo() {
            Theme.language = "tr"
            AppScreens.reset(true, true)
            tryVerify(() => AppScreens.started)
            const layer = createTemporaryObject(promptComponent, root, { facade: AppScreens.prompt() })
            AppScreens.hostCalls("ready", "2.5.0")
            const later = findChild(layer, "update-later")
            tryCompare(later, "text", "Daha sonra")
            compare(findChild(layer, "update-install").text, "Yükle ve yeniden başlat")
            tryCompare(layer, "stage", "ready")
            // The card's row is laid out on the next frame; click once it is.
            waitForRendering(layer)
            mouseClick(later)
            tryCompare(findChild(layer, "update-prompt"), "visible", false)
            compare(AppScreens.laters, 1)
        }

        function test_pageWithoutSelfUpdateOpensTheServicesAddress() {
            AppScreens.reset(false, false)
            tryVerify(() => AppScreens.started)
            const page = createTemporaryObject(pageComponent, root,
                                               { facade: AppScreens.page("3.0.0", "https://kavru.app/get") })
            compare(page.objectName, "update-screen")
            verify(page.width > 0)
            const button = findChild(page, "update-button")
            verify(button.visible)
            compare(button.text, "Get the new version")
            verify(!findChild(page, "update-no-address").visible)
            mouseClick(button)
            compare(AppScreens.opened[AppScreens.opened.length - 1], "https://kavru.app/get")
        }

        function test_pageWithoutAddressSaysWhereToGetIt() {
            AppScreens.reset(false, false)
            tryVerify(() => AppScreens.started)
            const page = createTemporaryObject(pageComponent, root, { facade: AppScreens.page("3.0.0", "") })
            const line = findChild(page, "update-no-address")
            verify(line.visible)
            compare(line.text, "Get the newest Kavru from where you got this one.")
            verify(!findChild(page, "update-button").visible)
            Theme.language = "tr"
            compare(line.text, "Kavru'nun en yeni sürümünü bu sürümü aldığın yerden indir.")
        }
    }

    Component { id: signalSpy; SignalSpy {} }
}
