import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Theme
import Kavru.Design
import Kavru.Calls

// The call's pictures and screen share as a person uses them: the corner
// stack dragged to another corner, the share box opened from the call,
// seeded, started and stopped, the sharing pill, a refused permission, the
// share stage and the full-screen view at their width edges, and the share
// sound control.
Item {
    id: root
    width: 1000
    height: 700
    readonly property Item overlay: T.Overlay.overlay

    Component { id: outgoingComponent; OutgoingCallPage { anchors.fill: parent } }
    Component { id: activeComponent; ActiveCallPage { anchors.fill: parent } }
    Component { id: stageComponent; ShareStage { height: 400 } }
    Component { id: fullScreenComponent; ShareFullScreen { anchors.fill: parent } }
    Component { id: soundComponent; ShareSoundVolume {} }
    Component { id: videoComponent; ShareVideo { width: 400; height: 400 } }

    TestCase {
        id: test
        name: "CallShare"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function init() {
            CallScreensFixture.reset()
            root.width = 1000
        }
        function cleanup() {
            Theme.language = "en"
            const box = find("share-box")
            if (box && box.host) box.host.close()
            for (let i = 0; i < 3; ++i) wait(0)
        }
        function find(name) { return findChild(root.overlay, name) }
        function open(component, kind, call) {
            return createTemporaryObject(component, root, { facade: CallScreensFixture.screen(kind, call) })
        }
        function settle() {
            for (let i = 0; i < 3; ++i) wait(0)
        }

        function test_theStackFollowsADragAndSettlesInTheNearestCorner_data() {
            return [
                { tag: "upper left quarter", dx: -700, dy: -400, corner: "topLeft", x: 16, y: 16 },
                { tag: "lower left quarter", dx: -700, dy: 0, corner: "bottomLeft", x: 16, y: 700 - 120 - 144 },
                { tag: "same quarter", dx: -50, dy: -50, corner: "bottomRight", x: 1000 - 16 - 256, y: 700 - 120 - 144 },
            ]
        }

        function test_theStackFollowsADragAndSettlesInTheNearestCorner(data) {
            const page = open(outgoingComponent, "outgoing", "outgoing-camera")
            const stack = findChild(page, "call-corner-stack")
            const handle = findChild(page, "call-corner-drag")
            tryCompare(stack, "x", 1000 - 16 - 256)
            compare(stack.y, 700 - 120 - 144)
            mousePress(handle, 100, 60)
            mouseMove(handle, 100 + data.dx / 2, 60 + data.dy / 2)
            settle()
            // The stack follows the pointer without delay.
            compare(stack.x, 1000 - 16 - 256 + data.dx / 2)
            mouseMove(handle, 100 + data.dx / 2 + data.dx / 2, 60 + data.dy)
            settle()
            mouseRelease(handle, 100 + data.dx / 2, 60 + data.dy / 2)
            settle()
            compare(page.facade.cornerStack.corner, data.corner)
            CallScreensFixture.advance(180)
            tryCompare(stack, "x", data.x)
            compare(stack.y, data.y)
            compare(page.facade.cornerStack.gliding, false)
        }

        function test_theOwnCameraCannotBePicked() {
            const page = open(outgoingComponent, "outgoing", "outgoing-camera")
            mouseClick(findChild(page, "call-corner-drag"))
            compare(page.facade.cornerStack.pickable, false)
            compare(CallScreensFixture.log, "")
        }

        function test_theShareControlOpensOnlyWhileTheCallRuns_data() {
            return [
                { tag: "connecting", call: "connecting", enabled: false },
                { tag: "active", call: "active", enabled: true },
            ]
        }

        function test_theShareControlOpensOnlyWhileTheCallRuns(data) {
            const page = open(activeComponent, "active", data.call)
            const share = findChild(page, "call-share")
            compare(share.enabled, data.enabled)
            mouseClick(share)
            compare(CallScreensFixture.log, data.enabled ? "share-box, list" : "")
        }

        function openBox(share) {
            CallScreensFixture.setShare(share)
            const page = open(activeComponent, "active", "active")
            settle()
            mouseClick(findChild(page, "call-share"))
            tryVerify(() => find("share-box") !== null)
            return page
        }

        function test_theBoxSeedsTheMainDisplayAndGoesLive() {
            const page = openBox("listing")
            verify(find("share-box-listing").visible)
            compare(find("share-box-primary").enabled, false)
            CallScreensFixture.setShare("sources")
            tryVerify(() => find("share-box-source-main") !== null)
            compare(find("share-box-source-main").border.width, 2)
            compare(find("share-box-source-left").border.width, 1)
            compare(find("share-box-quality-line").text, "1080p · 30 fps")
            mouseClick(find("share-quality-smooth"))
            tryCompare(find("share-box-quality-line"), "text", "720p · 60 fps")
            mouseClick(find("share-box-source-left"))
            tryVerify(() => find("share-box-source-left").border.width === 2)
            // Pictures arriving later replace the icons and never move the pick.
            CallScreensFixture.setShare("pictures")
            tryVerify(() => findChild(find("share-box-source-main"), "share-box-thumbnail").shown)
            compare(find("share-box-source-left").border.width, 2)
            mouseClick(find("share-box-primary"))
            compare(CallScreensFixture.log, "share-box, list, start:left:sound:smooth")
            CallScreensFixture.setShare("pending")
            tryCompare(find("share-box-primary"), "text", "Starting…")
            compare(find("share-box-cancel").enabled, false)
            compare(find("share-box-source-left").border.width, 2)
            CallScreensFixture.setShare("running")
            tryVerify(() => find("share-box") === null)
            tryCompare(findChild(page, "call-sharing-pill"), "visible", true)
        }

        function test_theBoxInTurkishAndItsRefusal() {
            Theme.language = "tr"
            openBox("start-failed")
            tryCompare(find("share-box-title"), "text", "Ekranını paylaş")
            compare(find("share-box-primary").text, "Yayına geç")
            compare(find("share-box-refusal").text, "Paylaşım başlatılamadı. Tekrar dene.")
            mouseClick(find("share-box-cancel"))
            tryVerify(() => find("share-box") === null)
        }

        function test_aRefusedPermissionLeavesTheBoxClosed() {
            CallScreensFixture.setShare("recording-refused")
            const page = open(activeComponent, "active", "active")
            settle()
            mouseClick(findChild(page, "call-share"))
            settle()
            compare(find("share-box"), null)
            compare(findChild(page, "call-share-refusal").text, "Kavru needs screen recording permission to share")
        }

        function test_theSharingPill() {
            CallScreensFixture.setShare("running")
            const page = open(activeComponent, "active", "active")
            settle()
            compare(findChild(page, "call-sharing-line").text, "Sharing eDP-1 · 720p 60")
            compare(findChild(page, "call-share").label, "Sharing your screen")
            waitForRendering(page)
            mouseClick(findChild(page, "call-sharing-stop"))
            compare(CallScreensFixture.log, "stop")
            mouseClick(findChild(page, "call-sharing-settings"))
            tryVerify(() => find("share-box") !== null)
            tryCompare(find("share-box-title"), "text", "Sharing your screen")
            compare(find("share-box-primary").text, "Change screen")
            compare(find("share-box-primary").enabled, false)
            mouseClick(find("share-box-source-right"))
            tryCompare(find("share-box-primary"), "enabled", true)
            mouseClick(find("share-box-primary"))
            mouseClick(find("share-box-stop"))
            compare(CallScreensFixture.log, "stop, list, move:right, stop")
            tryVerify(() => find("share-box") === null)
        }

        function test_aCallEndingUnderTheBoxLeavesOnceTheBoxCloses() {
            openBox("sources")
            CallScreensFixture.publish("ended-hung-up")
            CallScreensFixture.advance(0)
            CallScreensFixture.advance(0)
            compare(CallScreensFixture.log, "share-box, list")
            mouseClick(find("share-box-cancel"))
            tryVerify(() => find("share-box") === null)
            CallScreensFixture.advance(0)
            tryCompare(CallScreensFixture, "log", "share-box, list, leave, reset")
        }

        function test_aShareWithoutItsVideoKeepsItsShape() {
            const video = createTemporaryObject(videoComponent, root, { ratio: 16 / 10 })
            const box = findChild(video, "share-video-box")
            verify(box.visible)
            compare(box.width, 400)
            compare(box.height, 250)
            compare(box.y, 75)
        }

        function test_theStageBreaksItsLineBelow480_data() {
            return [
                { tag: "479", width: 479, oneLine: false },
                { tag: "480", width: 480, oneLine: true },
            ]
        }

        function test_theStageBreaksItsLineBelow480(data) {
            const stage = createTemporaryObject(stageComponent, root, {
                width: data.width,
                tile: { own: false, screenShare: false, name: "Deniz", label: "Deniz" }
            })
            const caption = findChild(stage, "share-stage-caption-row")
            const actions = findChild(stage, "share-stage-actions")
            compare(actions.y === 0, data.oneLine)
            compare(findChild(stage, "share-stage-caption").text, "Deniz")
            compare(findChild(stage, "share-stage-let-go").text, "Release")
            compare(findChild(stage, "share-stage-stop").visible, false)
            const frame = findChild(stage, "share-stage-frame")
            compare(Math.round(frame.width / frame.height * 900), 1600)
        }

        function test_theOwnShareOnStage() {
            let stopped = false
            const stage = createTemporaryObject(stageComponent, root, {
                width: 600,
                tile: { own: true, screenShare: true, ratio: 16 / 10, name: "Ece", label: "Ece" },
                stopAction: function () { stopped = true }
            })
            compare(findChild(stage, "share-stage-caption").text, "You are sharing")
            compare(findChild(stage, "share-stage-frame").border.width, 2)
            compare(findChild(stage, "share-stage-let-go").text, "Stop watching")
            mouseClick(findChild(stage, "share-stage-stop"))
            verify(stopped)
        }

        property var exits: []
        function openFullScreen(width) {
            root.width = width
            test.exits = []
            return createTemporaryObject(fullScreenComponent, root, {
                facade: CallScreensFixture.fullScreen(),
                tile: { own: false, screenShare: true, name: "Deniz", label: "Deniz" },
                exitAction: function () { test.exits.push("exit") }
            })
        }

        function test_fullScreenLabelsItsActionsFrom600_data() {
            return [
                { tag: "599", width: 599, text: "", width44: true },
                { tag: "600", width: 600, text: "Exit full screen", width44: false },
            ]
        }

        function test_fullScreenLabelsItsActionsFrom600(data) {
            const view = openFullScreen(data.width)
            const exit = findChild(view, "share-full-screen-exit")
            compare(exit.text, data.text)
            settle()
            compare(exit.width === 44, data.width44)
            compare(findChild(view, "share-full-screen-mute").enabled, false)
        }

        function test_fullScreenFadesAfterThreeSecondsAndLeavesOnEscape() {
            const view = openFullScreen(1000)
            const bar = findChild(view, "share-full-screen-bar")
            mouseMove(view, 500, 100)
            CallScreensFixture.advance(2999)
            settle()
            compare(bar.opacity, 1)
            CallScreensFixture.advance(1)
            tryCompare(bar, "opacity", 0)
            mouseMove(view, 510, 110)
            tryCompare(bar, "opacity", 1)
            view.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            settle()
            compare(test.exits.join(","), "exit")
            view.destroy()
            settle()
            CallScreensFixture.endFullScreen()
            compare(CallScreensFixture.log, "enter, exit")
        }

        function test_theShareSoundControl_data() {
            return [
                { tag: "en", language: "en", label: "150%" },
                { tag: "tr", language: "tr", label: "%150" },
            ]
        }

        function test_theShareSoundControl(data) {
            Theme.language = data.language
            const control = createTemporaryObject(soundComponent, root, {
                facade: CallScreensFixture.soundVolume("a:1")
            })
            control.facade.setVolume(1.5)
            settle()
            const slider = findChild(control, "share-sound-volume")
            compare(slider.valueLabel, data.label)
            mouseClick(findChild(control, "share-sound-mute"))
            settle()
            compare(slider.value, 1.5)
            compare(CallScreensFixture.log, "volume:a:1:1.5, volume:a:1:0")
        }
    }
}
