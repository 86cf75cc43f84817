import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Voice

// The voice bar, the return mark and the audio controls over the bar's
// fakes: the controls' events, leaving, the door, one menu per chevron,
// the level line, the caption and the mark's tooltip on the manual clock.
Item {
    id: root
    width: 900
    height: 600

    Component {
        id: stripBar
        VoiceBar { width: 700; placement: "strip" }
    }
    Component {
        id: columnBar
        VoiceBar { width: 260; placement: "column" }
    }
    Component {
        id: returnMark
        VoiceReturnMark { x: 20; y: 20 }
    }
    Component {
        id: levelLine
        MicLevelLine { width: 200 }
    }
    Component {
        id: noiseControl
        Item {
            width: 320
            height: 200
            property alias view: view
            NoiseSuppressionLevelControl {
                id: view
                width: 320
                control: VoiceBarTest.makeNoiseControl()
                keyPrefix: "ns"
            }
        }
    }
    Component {
        id: captioned
        CaptionedMute {
            Rectangle { objectName: "captioned-control"; width: 40; height: 40 }
        }
    }

    TestCase {
        id: testCase
        name: "VoiceBar"
        when: windowShown

        function makeBar(component, status) {
            const screen = VoiceBarTest.makeBar(status)
            VoiceBarTest.clearEvents()
            const bar = createTemporaryObject(component, root, { screen: screen })
            verify(bar)
            waitForRendering(bar)
            return bar
        }

        function clickOn(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            verify(found.visible, name)
            mouseClick(found)
        }

        function test_controls_add_their_events_data() {
            return [
                { tag: "strip", component: stripBar },
                { tag: "column", component: columnBar },
            ]
        }

        function test_controls_add_their_events(data) {
            const bar = makeBar(data.component, "camera")
            clickOn(bar, "voice-bar-mute")
            clickOn(bar, "voice-bar-deafen")
            clickOn(bar, "voice-bar-camera-off")
            clickOn(bar, "voice-bar-leave")
            compare(VoiceBarTest.events(), ["mute", "deafen", "camera", "leave"])
            compare(findChild(bar, "voice-bar-detail").text, "Camera on · 2 people are sharing")
        }

        function test_share_opens_the_share_box_once_the_controller_lets_it_data() {
            return [
                { tag: "strip", component: stripBar },
                { tag: "column", component: columnBar },
            ]
        }

        function test_share_opens_the_share_box_once_the_controller_lets_it(data) {
            const bar = makeBar(data.component, "in")
            clickOn(bar, "voice-bar-share")
            compare(VoiceBarTest.events(), ["share box"])
            VoiceBarTest.letShareBoxOpen()
            compare(VoiceBarTest.events(), ["share box", "share box opened"])
        }

        // The workspace's column card: its door opens the channel in the
        // workspace, and it shows only for its server's session.
        function test_the_column_card_opens_its_channel_in_the_workspace() {
            const component = Qt.createComponent("qrc:/qt/qml/Kavru/Voice/VoiceBarColumn.qml")
            compare(component.status, Component.Ready, component.errorString())
            const card = createTemporaryObject(component, root, { width: 260, screen: VoiceBarTest.makeBar("in"),
                                                                  serverId: "s1" })
            waitForRendering(card)
            VoiceBarTest.clearEvents()
            let asked = []
            card.roomAsked.connect(function (id) { asked.push(id) })
            const door = findChild(card, "voice-bar-door")
            mouseClick(door, 40, 20)
            compare(asked, ["v1"])
            compare(VoiceBarTest.events(), [])
            card.serverId = "s2"
            compare(card.visible, false)
        }

        function test_the_door_opens_the_room_or_rejoins_data() {
            return [
                { tag: "in", status: "in", events: ["open room"] },
                { tag: "rejoining", status: "rejoining", events: ["open room"] },
                { tag: "lost", status: "lost", events: ["join v1 s1 Weekend planning and long chats"] },
                { tag: "closed", status: "closed", events: [] },
            ]
        }

        function test_the_door_opens_the_room_or_rejoins(data) {
            const bar = makeBar(stripBar, data.status)
            const door = findChild(bar, "voice-bar-door")
            mouseClick(door, 200, door.height / 2)
            compare(VoiceBarTest.events(), data.events)
        }

        function test_lost_and_closed_keep_only_leave_data() {
            return [
                { tag: "lost", status: "lost", detail: "Connection lost — click to rejoin" },
                { tag: "closed", status: "closed", detail: "This channel was deleted" },
            ]
        }

        function test_lost_and_closed_keep_only_leave(data) {
            const bar = makeBar(stripBar, data.status)
            compare(findChild(bar, "voice-bar-mute"), null)
            compare(findChild(bar, "voice-bar-leave").visible, true)
            compare(findChild(bar, "voice-bar-detail").text, data.detail)
            compare(findChild(bar, "voice-bar-live").visible, false)
        }

        function test_disabled_while_connecting_and_no_chevron() {
            const bar = makeBar(stripBar, "connecting")
            compare(findChild(bar, "voice-bar-share").enabled, false)
            compare(findChild(bar, "voice-bar-deafen").enabled, false)
            compare(findChild(bar, "voice-bar-mute").enabled, true)
            compare(findChild(bar, "audio-device-chevron"), null)
            clickOn(bar, "voice-bar-share")
            compare(VoiceBarTest.events(), [])
        }

        function test_a_double_press_opens_one_menu() {
            const bar = makeBar(stripBar, "in")
            const chevron = findChild(bar, "audio-device-chevron")
            verify(chevron.visible)
            VoiceBarTest.holdLists()
            mouseClick(chevron)
            mouseClick(chevron)
            VoiceBarTest.releaseLists()
            tryVerify(() => findChild(T.Overlay.overlay, "audio-devices-menu") !== null)
            mouseClick(chevron)
            compare(VoiceBarTest.events(), ["list"])
            const menu = findChild(T.Overlay.overlay, "audio-devices-menu")
            verify(findChild(menu, "audio-devices-microphone-m1").selected)
            compare(findChild(menu, "audio-devices-microphone-m2").label, "Microphone")
            verify(findChild(menu, "audio-devices-speaker-system-default").selected)
            mouseClick(findChild(menu, "audio-devices-microphone-m1"))
            tryVerify(() => findChild(T.Overlay.overlay, "audio-devices-menu") === null)
            compare(VoiceBarTest.events(), ["list", "mic m1"])
            tryCompare(Toasts, "text", "Couldn't switch to Headset microphone. Still using the previous microphone.")
        }

        function test_the_mark_tooltip_waits_400_ms() {
            const mark = createTemporaryObject(returnMark, root, { screen: VoiceBarTest.makeBar("in") })
            waitForRendering(mark)
            const tip = findChild(mark, "voice-return-mark-tooltip")
            mouseMove(mark, 22, 22)
            VoiceClock.advance(399)
            compare(tip.visible, false)
            VoiceClock.advance(1)
            tryCompare(tip, "visible", true)
            compare(tip.text, "Weekend planning and long chats · Home")
            compare(mark.width, 44)
            compare(mark.height, 44)
            mouseMove(root, 400, 400)
        }

        function test_the_mark_rejoins_when_lost_and_goes_to_the_channel_otherwise() {
            let opened = 0
            const mark = createTemporaryObject(returnMark, root, { screen: VoiceBarTest.makeBar("lost"),
                                                                   openServers: function() { opened += 1 } })
            VoiceBarTest.clearEvents()
            mouseClick(mark)
            compare(VoiceBarTest.events(), ["join v1 s1 Weekend planning and long chats"])
            compare(opened, 0)
            VoiceBarTest.setStatus("sharing")
            tryCompare(findChild(mark, "voice-return-mark-live"), "visible", true)
            mouseClick(mark)
            compare(opened, 1)
        }

        function test_level_line_fill_data() {
            return [
                { tag: "quarter", level: 0.25, fraction: 0.5 },
                { tag: "over", level: 1.5, fraction: 1 },
                { tag: "nan", level: NaN, fraction: 0 },
            ]
        }

        function test_level_line_fill(data) {
            const bar = makeBar(stripBar, "in")
            mouseClick(findChild(bar, "audio-device-chevron"))
            tryVerify(() => findChild(T.Overlay.overlay, "audio-devices-menu") !== null)
            const menu = findChild(T.Overlay.overlay, "audio-devices-menu")
            VoiceBarTest.setLevel(0.5)
            VoiceBarTest.setLevel(data.level)
            const line = findChild(menu, "mic-level-line")
            tryCompare(findChild(menu, "mic-level-fill"), "width", line.width * data.fraction)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(T.Overlay.overlay, "audio-devices-menu") === null)
        }

        function test_noise_suppression_high_by_its_offer_data() {
            return [
                { tag: "offered", offered: "offered", highEnabled: true, status: "" },
                { tag: "checking", offered: "checking", highEnabled: false, status: "Checking this device…" },
                { tag: "notOffered", offered: "notOffered", highEnabled: false,
                  status: "High isn't available on this device." },
            ]
        }

        function test_noise_suppression_high_by_its_offer(data) {
            VoiceBarTest.setHighOffered(data.offered)
            const holder = createTemporaryObject(noiseControl, root)
            const high = findChild(holder, "ns-high")
            tryCompare(high, "optionEnabled", data.highEnabled)
            compare(findChild(holder, "ns-status-text").text, data.status)
            compare(findChild(holder, "ns-checking") !== null, data.offered === "checking")
            mouseClick(high)
            tryCompare(holder.view.control, "level", data.highEnabled ? "high" : "medium")
            mouseClick(findChild(holder, "ns-off"))
            tryCompare(holder.view.control, "level", "off")
            compare(findChild(holder, "ns-level-line").text, "Your microphone's usual cleaning only.")
            mouseClick(findChild(holder, "ns-medium"))
            tryCompare(holder.view.control, "level", "medium")
            VoiceBarTest.setHighOffered("offered")
        }

        function test_push_to_talk_captions_every_microphone_control_at_once() {
            const strip = makeBar(stripBar, "in")
            const column = makeBar(columnBar, "in")
            compare(findChild(strip, "push-to-talk-caption").visible, false)
            VoiceBarTest.setPushToTalk(true)
            tryCompare(findChild(strip, "push-to-talk-caption"), "visible", true)
            tryCompare(findChild(column, "push-to-talk-caption"), "visible", true)
            compare(findChild(strip, "push-to-talk-caption").text, "Push to talk")
            VoiceBarTest.setPushToTalk(false)
            tryCompare(findChild(strip, "push-to-talk-caption"), "visible", false)
        }

        function test_caption_beside_or_above_while_push_to_talk_data() {
            return [
                { tag: "off", on: false, beside: true },
                { tag: "beside", on: true, beside: true },
                { tag: "above", on: true, beside: false },
            ]
        }

        function test_caption_beside_or_above_while_push_to_talk(data) {
            const mute = createTemporaryObject(captioned, root, { pushToTalk: data.on, beside: data.beside })
            const caption = findChild(mute, "push-to-talk-caption")
            compare(caption.visible, data.on)
            if (!data.on) {
                compare(mute.implicitWidth, 40)
                compare(mute.implicitHeight, 40)
            } else if (data.beside) {
                compare(mute.implicitWidth, caption.width + 6 + 40)
                compare(caption.text, "Push to talk")
            } else {
                compare(mute.implicitHeight, caption.height + 4 + 40)
            }
        }
    }
}
