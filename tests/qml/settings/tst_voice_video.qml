import QtQuick
import QtQuick.Templates as T
import QtTest
import Kavru.Design
import Kavru.Settings

// The voice and video page as a person uses it: choosing a microphone from
// its popover, the microphone test stopped when the page leaves the
// screen, push to talk recorded by pressing a key, a refused mute
// shortcut, the output volume written when the drag ends, the
// noise-suppression level picked and the level line drawn.
Item {
    id: root
    width: 800
    height: 1400
    readonly property Item overlay: T.Overlay.overlay

    Component {
        id: pageComponent
        VoiceVideoSettingsPage { anchors.fill: parent }
    }

    TestCase {
        name: "VoiceVideo"
        when: windowShown

        function initTestCase() { Theme.reducedMotion = true }
        function open() {
            const page = createTemporaryObject(pageComponent, root, { facade: SettingsScreens.voiceVideo() })
            verify(page)
            waitForRendering(page)
            return page
        }
        // The first visible item named `key` under `item`.
        function visibleNamed(item, key) {
            if (item.objectName === key && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = visibleNamed(item.children[i], key)
                if (found)
                    return found
            }
            return null
        }
        function shown(page, key) {
            const item = findChild(page, key)
            verify(item, key)
            return item
        }

        function test_aMicrophoneIsChosenFromThePopover() {
            const page = open()
            const field = shown(page, "voice_video_microphone_field")
            tryCompare(shown(page, "voice_video_microphone_text"), "text", "System default")
            mouseClick(field)
            tryVerify(() => findChild(root.overlay, "voice_video_microphone_row_mic-usb") !== null)
            const systemRow = findChild(root.overlay, "voice_video_microphone_row_system_default")
            verify(systemRow.selected)
            const blank = findChild(root.overlay, "voice_video_microphone_row_mic-blank")
            compare(blank.label, "Microphone")
            const row = findChild(root.overlay, "voice_video_microphone_row_mic-usb")
            waitForRendering(row)
            mouseClick(row)
            tryCompare(shown(page, "voice_video_microphone_text"), "text", "USB Microphone")
            compare(SettingsScreens.voiceItem("chosen_microphone"), "mic-usb")
            verify(!shown(page, "voice_video_microphone_warning").visible)

            SettingsScreens.setMicrophoneWouldNotTake(true)
            mouseClick(field)
            tryVerify(() => findChild(root.overlay, "voice_video_microphone_row_system_default") !== null)
            const again = findChild(root.overlay, "voice_video_microphone_row_system_default")
            waitForRendering(again)
            mouseClick(again)
            tryVerify(() => shown(page, "voice_video_microphone_warning").visible)
            SettingsScreens.setMicrophoneWouldNotTake(false)
        }

        function test_theTestStopsWhenThePageLeavesTheScreen() {
            const page = open()
            const button = shown(page, "voice_video_test_microphone_button")
            compare(button.text, "Test microphone")
            mouseClick(button)
            tryCompare(button, "text", "Stop test")
            page.visible = false
            tryVerify(() => !SettingsScreens.voiceTestRunning())
            page.visible = true
            tryCompare(button, "text", "Test microphone")

            SettingsScreens.setVoiceRoomBusy(true)
            tryVerify(() => !button.enabled)
            compare(shown(page, "voice_video_test_microphone_line").text,
                    "You're in a call or voice channel. The level above follows its microphone.")
            SettingsScreens.setVoiceRoomBusy(false)
        }

        function test_pushToTalkIsRecordedByPressingAKey() {
            const page = open()
            compare(shown(page, "voice_video_input_mode_line").text, "Your microphone sends whenever it isn't muted.")
            mouseClick(shown(page, "voice_video_input_mode-pushToTalk"))
            const shortcut = shown(page, "voice_video_push_to_talk_shortcut_text")
            tryCompare(shortcut, "text", "Press a key, a key combination or a mouse side button. Esc cancels.")
            verify(shown(page, "voice_video_push_to_talk_cancel"))
            keyClick(Qt.Key_F5)
            tryCompare(shortcut, "text", "F5")
            compare(shown(page, "voice_video_input_mode_line").text,
                    "Your microphone sends only while you hold the shortcut.")
            verify(SettingsScreens.voiceItem("push_to_talk").indexOf("pushToTalk") >= 0)
            mouseClick(shown(page, "voice_video_input_mode-openMic"))
            tryCompare(shown(page, "voice_video_input_mode_line"), "text", "Your microphone sends whenever it isn't muted.")
        }

        function test_aMuteShortcutThatTypesIsRefused() {
            SettingsScreens.setInputMonitoring("refused")
            const page = open()
            compare(shown(page, "voice_video_mute_shortcut_text").text, "Ctrl+Shift+M")
            compare(shown(page, "voice_video_mute_scope").text, "Only while Kavru is focused")
            mouseClick(shown(page, "voice_video_mute_change"))
            keyClick(Qt.Key_M)
            tryCompare(shown(page, "voice_video_mute_refusal"), "text", "Press it with Ctrl or Super")
            verify(shown(page, "voice_video_mute_refusal").visible)
            compare(shown(page, "voice_video_mute_shortcut_text").text, "Ctrl+Shift+M")

            mouseClick(shown(page, "voice_video_mute_change"))
            verify(!shown(page, "voice_video_mute_refusal").visible)
            keyClick(Qt.Key_F6)
            tryCompare(shown(page, "voice_video_mute_shortcut_text"), "text", "F6")
            compare(shown(page, "voice_video_mute_scope").text, "Also works in other apps")
            tryVerify(() => shown(page, "voice_video_input_monitoring_note").visible)
            const reset = shown(page, "voice_video_mute_reset")
            verify(reset.visible)
            mouseClick(reset)
            tryCompare(shown(page, "voice_video_mute_shortcut_text"), "text", "Ctrl+Shift+M")
            verify(!shown(page, "voice_video_input_monitoring_note").visible)
            SettingsScreens.setInputMonitoring("allowed")
        }

        function test_theVolumeIsWrittenWhenTheDragEnds() {
            const page = open()
            const slider = shown(page, "voice_video_output_volume")
            const value = shown(page, "voice_video_output_volume_value")
            compare(value.text, "100%")
            verify(!shown(page, "voice_video_output_volume_reset").enabled)
            const y = slider.height / 2
            mousePress(slider, slider.width / 2, y)
            mouseMove(slider, 0.4 * (slider.width - 16) + 8, y)
            tryCompare(value, "text", "80%")
            compare(SettingsScreens.voiceItem("output_volume"), "(none)")
            mouseRelease(slider, 0.4 * (slider.width - 16) + 8, y)
            tryVerify(() => SettingsScreens.voiceItem("output_volume") === "0.8")
            verify(shown(page, "voice_video_output_volume_reset").enabled)
            mouseClick(shown(page, "voice_video_output_volume_reset"))
            tryCompare(value, "text", "100%")
            tryVerify(() => SettingsScreens.voiceItem("output_volume") === "(none)")
        }
    
        function test_theNoiseSuppressionLevelIsPickedOnThePage_data() {
            return [
                { tag: "off", level: "off" },
                { tag: "high", level: "high" },
                { tag: "medium", level: "medium" },
            ]
        }

        function test_theNoiseSuppressionLevelIsPickedOnThePage(data) {
            const page = open()
            const option = shown(page, "voice_video_noise_suppression-" + data.level)
            waitForRendering(option)
            mouseClick(option)
            tryVerify(() => SettingsScreens.voiceItem("noise_suppression") === data.level)
            tryCompare(shown(page, "voice_video_noise_suppression"), "selectedValue", data.level)
        }

        function test_theLevelLineDrawsTheRoomsMicrophone() {
            const page = open()
            const line = shown(page, "voice_video_level_line")
            SettingsScreens.sendVoiceRoomLevel(0.25)
            tryCompare(line, "fraction", 0.5)
            compare(Math.round(findChild(line, "mic-level-fill").width), Math.round(line.width / 2))
            SettingsScreens.sendVoiceRoomLevel(0)
            tryCompare(line, "fraction", 0)
        }

        function test_aDoubleTestVideoOpensOnePicture() {
            SettingsScreens.holdCameraOpens(true)
            const page = open()
            const box = shown(page, "voice_video_preview")
            compare(Math.round(box.height), Math.round(box.width * 9 / 16))
            compare(shown(page, "voice_video_camera_text").text, "Front Camera")
            const test = visibleNamed(page, "voice_video_test_button")
            compare(test.text, "Test video")
            mouseClick(test)
            mouseClick(test)
            tryVerify(() => shown(page, "voice_video_preview_spinner").visible)
            SettingsScreens.releaseCameraOpens()
            SettingsScreens.holdCameraOpens(false)
            tryVerify(() => shown(page, "voice_video_preview_picture").visible)
            compare(SettingsScreens.cameraLog(), ["open (default)"])

            SettingsScreens.setCameraLive(true)
            tryVerify(() => shown(page, "voice_video_camera_on").visible)
            SettingsScreens.setCameraLive(false)
            tryVerify(() => !shown(page, "voice_video_camera_on").visible)

            const stop = visibleNamed(page, "voice_video_test_button")
            compare(stop.text, "Stop")
            mouseClick(stop)
            tryVerify(() => !shown(page, "voice_video_preview_picture").visible)
            compare(SettingsScreens.cameraLog(), ["open (default)", "stop (default)"])
        }
    }
}
