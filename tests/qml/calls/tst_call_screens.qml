import QtQuick
import QtTest
import Kavru.Theme
import Kavru.Calls

// The call screens as a person uses them, over a call the fixture
// publishes: the incoming screen's names and buttons, the outgoing screen's
// cancel and corner, the plain active screen ticking and minimising, the
// control row's sizes at its edge, the body's sizes at its edge, and the
// strip's buttons.
Item {
    id: root
    width: 800
    height: 600

    Component { id: incomingComponent; IncomingCallPage { anchors.fill: parent } }
    Component { id: outgoingComponent; OutgoingCallPage { anchors.fill: parent } }
    Component { id: activeComponent; ActiveCallPage { anchors.fill: parent } }
    Component { id: controlsComponent; CallControls {} }
    Component { id: stripComponent; CallStrip { width: 420 } }
    Component { id: stripHostComponent; CallStripHost { width: 420 } }

    TestCase {
        name: "CallScreens"
        when: windowShown

        function init() { CallScreensFixture.reset() }
        function cleanup() { Theme.language = "en" }

        function open(component, kind, call) {
            return createTemporaryObject(component, root, { facade: CallScreensFixture.screen(kind, call) })
        }

        function test_incomingTextsInBothLanguages_data() {
            return [
                { tag: "voice en", call: "incoming-voice", language: "en", title: "Incoming voice call",
                  decline: "Decline", accept: "Accept" },
                { tag: "video tr", call: "incoming-video", language: "tr", title: "Gelen görüntülü arama",
                  decline: "Reddet", accept: "Kabul et" },
            ]
        }

        function test_incomingTextsInBothLanguages(data) {
            Theme.language = data.language
            const page = open(incomingComponent, "incoming", data.call)
            compare(findChild(page, "incoming-call-title").text, data.title)
            compare(findChild(page, "incoming-call-name").text, "user 5f2c9a7e")
            const decline = findChild(page, "incoming-call-decline")
            const accept = findChild(page, "incoming-call-accept")
            compare(decline.text, data.decline)
            compare(accept.text, data.accept)
            compare(decline.width, accept.width)
            const declineRight = decline.mapToItem(page, decline.width, 0).x
            compare(accept.mapToItem(page, 0, 0).x - declineRight, 32)
        }

        function test_incomingButtonsAndTheOfflineAnswer() {
            const page = open(incomingComponent, "incoming", "incoming-voice")
            mouseClick(findChild(page, "incoming-call-decline"))
            mouseClick(findChild(page, "incoming-call-accept"))
            compare(CallScreensFixture.log, "decline, accept")
            CallScreensFixture.publish("connecting")
            CallScreensFixture.publish("ended-offline")
            CallScreensFixture.advance(0)
            CallScreensFixture.advance(0)
            compare(CallScreensFixture.log, "decline, accept, leave, reset")
        }

        function test_anAnsweredCallMovesOn() {
            open(incomingComponent, "incoming", "incoming-video")
            CallScreensFixture.publish("connecting")
            CallScreensFixture.advance(0)
            CallScreensFixture.advance(0)
            compare(CallScreensFixture.log, "replace")
        }

        function test_outgoingCancelsAndShowsTheOwnCamera_data() {
            return [
                { tag: "voice en", call: "outgoing", language: "en", title: "Calling…", cancel: "Cancel", corner: false },
                { tag: "video tr", call: "outgoing-camera", language: "tr", title: "Aranıyor…", cancel: "İptal",
                  corner: true },
            ]
        }

        function test_outgoingCancelsAndShowsTheOwnCamera(data) {
            Theme.language = data.language
            const page = open(outgoingComponent, "outgoing", data.call)
            compare(findChild(page, "outgoing-call-title").text, data.title)
            compare(findChild(page, "outgoing-call-name").text, "Deniz Aydın")
            const cancel = findChild(page, "outgoing-call-cancel")
            compare(cancel.text, data.cancel)
            const corner = findChild(page, "call-corner-tile-yourFace")
            compare(corner !== null && corner.visible, data.corner)
            if (data.corner) {
                compare(page.width - corner.mapToItem(page, corner.width, 0).x, 16)
                compare(page.height - corner.mapToItem(page, 0, corner.height).y, 120)
            }
            mouseClick(cancel)
            compare(CallScreensFixture.log, "cancel")
        }

        function test_theActiveScreenTicksAndMinimises() {
            const page = open(activeComponent, "active", "connecting")
            compare(findChild(page, "active-call-status").text, "Connecting…")
            compare(findChild(page, "active-call-duration").text, "")
            compare(findChild(page, "active-call-duration").height, 16)
            verify(findChild(page, "active-call-busy").visible)
            CallScreensFixture.publish("active")
            tryCompare(findChild(page, "active-call-status"), "text", "In call")
            compare(findChild(page, "active-call-duration").text, "1:01")
            CallScreensFixture.advance(1000)
            compare(findChild(page, "active-call-duration").text, "1:02")
            // The plain screen never hides its chrome.
            CallScreensFixture.advance(10000)
            verify(findChild(page, "call-minimize").visible)
            mouseClick(findChild(page, "call-mute"))
            mouseClick(findChild(page, "call-hangup"))
            mouseClick(findChild(page, "call-minimize"))
            tryCompare(CallScreensFixture, "log", "mute, hangup, leave")
        }

        function test_cameraLines_data() {
            return [
                { tag: "starting", call: "active-camera-starting", language: "en", shown: true, text: "", enabled: false },
                { tag: "failed en", call: "active-camera-failed", language: "en", shown: true,
                  text: "Couldn't turn the camera on. Try again.", enabled: true },
                { tag: "failed tr", call: "active-camera-failed", language: "tr", shown: true,
                  text: "Kamera açılamadı. Tekrar dene.", enabled: true },
                { tag: "off", call: "active", language: "en", shown: false, text: "", enabled: true },
            ]
        }

        function test_cameraLines(data) {
            Theme.language = data.language
            const page = open(activeComponent, "active", data.call)
            const line = findChild(page, "call-camera-line")
            compare(line.visible, data.shown)
            if (data.shown) verify(line.height >= 56)
            compare(findChild(page, "call-camera-refusal").text, data.text)
            compare(findChild(page, "call-camera").enabled, data.enabled)
        }

        function test_aDeniedCameraShowsItsLineInTheCorner() {
            const page = open(outgoingComponent, "outgoing", "outgoing-camera-denied")
            verify(findChild(page, "call-corner-tile-yourFace").visible)
            compare(findChild(page, "call-corner-refusal").text, "Kavru needs your camera to turn it on")
        }

        function test_durationLines_data() {
            return [
                { tag: "long en", call: "active-long", language: "en", text: "1:01:05" },
                { tag: "reconnecting en", call: "reconnecting", language: "en", text: "Reconnecting…" },
                { tag: "reconnecting tr", call: "reconnecting", language: "tr", text: "Yeniden bağlanılıyor…" },
            ]
        }

        function test_durationLines(data) {
            Theme.language = data.language
            const page = open(activeComponent, "active", data.call)
            compare(findChild(page, "active-call-duration").text, data.text)
        }

        function test_theControlRowAtItsEdge_data() {
            return [
                { tag: "359", width: 359, diameter: 52, hangUp: 62 },
                { tag: "360", width: 360, diameter: 64, hangUp: 72 },
            ]
        }

        function test_theControlRowAtItsEdge(data) {
            const controls = createTemporaryObject(controlsComponent, root,
                                                   { width: data.width, facade: CallScreensFixture.screen("active", "active") })
            for (const key of ["call-mute", "call-camera", "call-share"])
                compare(findChild(controls, key).width, data.diameter)
            compare(findChild(controls, "call-hangup").width, data.hangUp)
            // The call is active and offers sharing.
            verify(findChild(controls, "call-share").enabled)
        }

        function test_theBodyAtItsEdge_data() {
            return [
                { tag: "479", height: 479, avatar: 72 },
                { tag: "480", height: 480, avatar: 112 },
            ]
        }

        function test_theBodyAtItsEdge(data) {
            const page = open(incomingComponent, "incoming", "incoming-voice")
            page.anchors.fill = undefined
            page.width = 600
            page.height = data.height
            const body = findChild(page, "call-screen-body")
            tryCompare(body.metrics, "avatarSize", data.avatar)
        }

        function test_theStripActs_data() {
            return [
                { tag: "connecting en", call: "connecting", language: "en", detail: "Connecting…", mute: "Mute" },
                { tag: "active tr", call: "active", language: "tr", detail: "1:01", mute: "Sessize al" },
            ]
        }

        function test_theStripActs(data) {
            Theme.language = data.language
            const strip = createTemporaryObject(stripComponent, root,
                                                { facade: CallScreensFixture.strip(data.call, "/friends") })
            verify(strip.visible)
            compare(findChild(strip, "call-strip-name").text, "Deniz Aydın")
            compare(findChild(strip, "call-strip-detail").text, data.detail)
            compare(findChild(strip, "call-strip-mute").label, data.mute)
            mouseClick(findChild(strip, "call-strip-mute"))
            mouseClick(findChild(strip, "call-strip-hangup"))
            mouseClick(findChild(strip, "call-strip-open"), 150, 20)
            compare(CallScreensFixture.log, "mute, hangup, open")
            CallScreensFixture.goTo("/calls/active")
            tryCompare(strip, "visible", false)
        }

        function test_theShellsStripFollowsTheCall() {
            CallScreensFixture.publish("connecting")
            const host = createTemporaryObject(stripHostComponent, root)
            const strip = findChild(host, "call-strip")
            verify(strip.visible)
            compare(findChild(host, "call-strip-detail").text, "Connecting…")
            CallScreensFixture.goTo("/calls/active")
            tryCompare(strip, "visible", false)
            compare(host.height, 0)
        }
    }
}
