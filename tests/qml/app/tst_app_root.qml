import QtQuick
import QtTest
import Kavru.App
import Kavru.Design

// The application under the root view: the routed screen's place inside
// the gates; the suspended page over it; a required update over both.
Item {
    id: root
    width: 1000
    height: 700

    Component { id: appComponent; AppRoot { anchors.fill: parent } }

    TestCase {
        name: "AppRoot"
        when: windowShown

        function visibleChild(item, name) {
            const found = findChild(item, name)
            if (!found) return false
            for (let p = found; p; p = p.parent)
                if (!p.visible) return false
            return true
        }

        function test_gatesInTheirOrder() {
            const app = createTemporaryObject(appComponent, root, { facade: AppScreens.root() })
            verify(visibleChild(app, "router-view-place"))
            verify(!visibleChild(app, "suspended-screen"))

            AppScreens.suspend("Spam")
            tryVerify(() => visibleChild(app, "suspended-screen"))
            verify(!visibleChild(app, "router-view-place"))
            compare(findChild(app, "suspended-reason").text, "Spam")

            AppScreens.requireUpdate("9.0.0")
            tryVerify(() => visibleChild(app, "update-screen"))
            verify(!visibleChild(app, "suspended-screen"))
            verify(!visibleChild(app, "window-chrome"))
        }

        // Names of the wrappers from `name` up to the application, innermost
        // first.
        function wrappersAbove(app, name) {
            const names = []
            for (let p = findChild(app, name).parent; p && p !== app; p = p.parent)
                if (p.objectName.length > 0) names.push(p.objectName)
            return names
        }

        // The routed screen sits inside every wrapper, in the root view's
        // order (the holders inside each wrapper carry no name).
        function test_theRoutedScreenIsInsideEveryWrapperInOrder() {
            const app = createTemporaryObject(appComponent, root, { facade: AppScreens.rootWithRoutes() })
            tryVerify(() => findChild(app, "router-view") !== null)
            compare(wrappersAbove(app, "router-view"),
                    ["friend-verb-scope", "voice-bar-host", "router-view-place", "noise-fallback-toasts",
                     "voice-moderation-toasts", "incoming-call-observer", "lock-screen-cover",
                     "suspension-gate-app", "window-chrome"])
        }

        // Each time the high noise suppression falls back to medium, a
        // failure toast says so; while it stays on medium nothing more is
        // said.
        function test_theNoiseSuppressionFallBackIsToldEachTime() {
            Toasts.clear()
            const app = createTemporaryObject(appComponent, root, { facade: AppScreens.root() })
            verify(!Toasts.showing)
            AppScreens.fallBack(true)
            tryCompare(Toasts, "showing", true)
            compare(Toasts.key, "noise-fallback-toast")
            compare(Toasts.failure, true)
            const toastText = "High noise suppression couldn't keep up, so this call is using Medium."
            const overlay = root.Window.window.contentItem
            tryVerify(() => findChild(overlay, "noise-fallback-toast") !== null)
            compare(findChild(overlay, "toast-text").text, toastText)
            Toasts.hideCurrent()
            AppScreens.fallBack(false)
            wait(0)
            verify(!Toasts.showing)
            AppScreens.fallBack(true)
            tryCompare(Toasts, "showing", true)
            compare(Toasts.text, toastText)
            Toasts.clear()
        }

        // A group's picture: the account's cropper opens in a sheet over the
        // application; "Use photo" answers the cropped JPEG and closes it.
        function test_theWindowCropperOpensOverTheApplication() {
            const app = createTemporaryObject(appComponent, root, { facade: AppScreens.root() })
            FileDialogs.cropPicture(app.facade, 300, 200)
            const overlay = root.Window.window.contentItem
            tryVerify(() => findChild(overlay, "avatar_crop_use") !== null)
            const use = findChild(overlay, "avatar_crop_use")
            tryVerify(() => use.visible && use.enabled)
            mouseClick(use)
            tryCompare(FileDialogs, "answered", true)
            compare(FileDialogs.answer.length, 1)
            verify(Number(FileDialogs.answer[0]) > 0)
            tryVerify(() => findChild(overlay, "avatar_crop_use") === null)
        }

        function test_aClosedCropperAnswersNoPicture() {
            const app = createTemporaryObject(appComponent, root, { facade: AppScreens.root() })
            FileDialogs.cropPicture(app.facade, 300, 200)
            const overlay = root.Window.window.contentItem
            tryVerify(() => findChild(overlay, "form-dialog-close") !== null)
            mouseClick(findChild(overlay, "form-dialog-close"))
            tryCompare(FileDialogs, "answered", true)
            compare(FileDialogs.answer, [])
            tryVerify(() => findChild(overlay, "avatar_crop_use") === null)
        }
    }
}
