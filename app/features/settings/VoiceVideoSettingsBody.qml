import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Settings
import Kavru.Voice

// The voice and video page's content: the Voice card (microphone, its level
// line and test, the noise suppression, the input mode and the voice
// shortcuts, the speaker and the output volume), then the footnote. At most
// 560 wide, at the start.
Item {
    id: body
    objectName: "voice-video-settings-body"
    required property VoiceVideoBodyFacade facade
    // The page is shown: its surroundings let it animate.
    property bool onScreen: visible && (Window.window ? Window.window.visible : true)
    implicitHeight: column.height + 24
    onOnScreenChanged: facade.setOnScreen(onScreen)
    Component.onDestruction: facade.setOnScreen(false)

    component FieldLabel: StyledText {
        width: parent.width
        topPadding: 12
        bottomPadding: 4
        textStyle: "caption"
        color: Theme.colors.textMuted
        Accessible.ignored: true
    }
    component HelpLine: StyledText {
        width: parent.width
        topPadding: 4
        wrapMode: Text.Wrap
        textStyle: "caption"
        color: Theme.colors.textMuted
    }
    component FieldWarning: Row {
        property alias text: warningText.text
        width: parent.width
        topPadding: 6
        spacing: 6
        KIcon { name: "error"; size: 16; color: Theme.colors.danger }
        StyledText {
            id: warningText
            width: parent.width - 22
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
        }
    }

    Column {
        id: column
        x: 16
        y: 8
        width: Math.min(body.width - 32, 560)

        SectionLabel { width: parent.width; leftInset: 0; topInset: 8; text: VoiceVideoTexts.voice }
        KCard {
            width: parent.width
            Column {
                width: parent.width
                FieldLabel { text: VoiceVideoTexts.microphone; topPadding: 0 }
                VoiceDeviceField {
                    objectName: "voice_video_microphone_field"
                    width: parent.width
                    kind: "voice_video_microphone"
                    label: VoiceVideoTexts.microphone
                    icon: "mic"
                    loaded: body.facade.microphonesLoaded
                    options: body.facade.microphones
                    ticked: body.facade.tickedMicrophone
                    shownText: body.facade.microphoneText
                    systemDefault: VoiceVideoTexts.systemDefault
                    pickAction: (id, isDefault) => body.facade.pickMicrophone(id, isDefault)
                }
                Item {
                    width: parent.width
                    height: 20
                    MicLevelLine {
                        objectName: "voice_video_level_line"
                        y: 8
                        width: parent.width
                        feed: body.facade.micLevels
                    }
                }
                Item { width: 1; height: 4 }
                KButton {
                    objectName: "voice_video_test_microphone_button"
                    kind: "outlined"
                    iconName: body.facade.testRunning ? "stop" : "mic"
                    text: body.facade.testRunning ? VoiceVideoTexts.stopTest : VoiceVideoTexts.testMicrophone
                    enabled: !body.facade.testBlocked
                    onClicked: body.facade.toggleTest()
                }
                HelpLine {
                    objectName: "voice_video_test_microphone_line"
                    text: body.facade.testBlocked ? VoiceVideoTexts.testBlocked : VoiceVideoTexts.testHint
                }
                FieldWarning {
                    objectName: "voice_video_test_failed"
                    visible: body.facade.testFailed
                    text: VoiceVideoTexts.testFailed
                }
                FieldWarning {
                    objectName: "voice_video_microphone_warning"
                    visible: body.facade.microphoneWarning
                    text: VoiceVideoTexts.microphoneWarning
                }
                NoiseSuppressionLevelControl {
                    width: parent.width
                    topPadding: 16
                    control: body.facade.noiseSuppression
                    keyPrefix: "voice_video_noise_suppression"
                }
                VoiceShortcutBlock { width: parent.width; facade: body.facade }
                FieldLabel { text: VoiceVideoTexts.output }
                VoiceDeviceField {
                    objectName: "voice_video_speaker_field"
                    width: parent.width
                    kind: "voice_video_speaker"
                    label: VoiceVideoTexts.speaker
                    icon: "volume_up"
                    loaded: body.facade.speakersLoaded
                    options: body.facade.speakers
                    ticked: body.facade.tickedSpeaker
                    shownText: body.facade.speakerText
                    systemDefault: VoiceVideoTexts.systemDefault
                    pickAction: (id, isDefault) => body.facade.pickSpeaker(id, isDefault)
                }
                Item {
                    width: parent.width
                    height: 40
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: VoiceVideoTexts.outputVolume
                        textStyle: "bodyDense"
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        StyledText {
                            objectName: "voice_video_output_volume_value"
                            anchors.verticalCenter: parent.verticalCenter
                            text: body.facade.volumeText
                            textStyle: "smallStrong"
                        }
                        KButton {
                            objectName: "voice_video_output_volume_reset"
                            kind: "icon"
                            iconName: "restart_alt"
                            hoverLabel: VoiceVideoTexts.resetVolume
                            enabled: body.facade.volume !== 1.0
                            onClicked: body.facade.resetVolume()
                        }
                    }
                }
                T.Slider {
                    id: volumeSlider
                    objectName: "voice_video_output_volume"
                    width: parent.width
                    height: 28
                    from: 0
                    to: 2
                    stepSize: 0.05
                    snapMode: T.Slider.SnapAlways
                    value: body.facade.volume
                    Accessible.name: VoiceVideoTexts.outputVolume
                    Accessible.description: body.facade.volumeText
                    onMoved: body.facade.dragVolume(value)
                    onPressedChanged: if (!pressed) body.facade.endVolumeDrag(value)
                    background: Rectangle {
                        x: volumeSlider.leftPadding
                        y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                        width: volumeSlider.availableWidth
                        height: 4
                        radius: 2
                        color: Theme.colors.border
                        Rectangle {
                            width: volumeSlider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: Theme.colors.accent
                        }
                    }
                    handle: Rectangle {
                        x: volumeSlider.leftPadding + volumeSlider.visualPosition * (volumeSlider.availableWidth - width)
                        y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                        width: 16
                        height: 16
                        radius: 8
                        color: Theme.colors.accent
                    }
                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        onDoubleTapped: body.facade.resetVolume()
                    }
                }
                HelpLine { text: VoiceVideoTexts.volumeHelp }
            }
        }
        SectionLabel { width: parent.width; leftInset: 0; topInset: 24; text: VoiceVideoTexts.video }
        KCard {
            width: parent.width
            CameraCard { width: parent.width; facade: body.facade.camera }
        }
        StyledText {
            objectName: "voice_video_footnote"
            width: parent.width
            topPadding: 16
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: VoiceVideoTexts.footnote
        }
    }
}
