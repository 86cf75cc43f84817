import QtQuick
import Kavru.Design
import Kavru.Settings

// The input mode with the push-to-talk shortcut, the mute and deafen
// shortcut rows, and the note on shortcuts outside the window.
Column {
    id: block
    required property VoiceVideoBodyFacade facade

    component Caption: StyledText {
        width: parent.width
        topPadding: 12
        bottomPadding: 4
        textStyle: "caption"
        color: Theme.colors.textMuted
        Accessible.ignored: true
    }
    component Line: StyledText {
        width: parent.width
        topPadding: 4
        wrapMode: Text.Wrap
        textStyle: "caption"
        color: Theme.colors.textMuted
    }
    component Note: Row {
        property alias text: noteText.text
        width: parent.width
        topPadding: 6
        spacing: 6
        visible: text.length > 0
        KIcon { name: "error"; size: 16; color: Theme.colors.danger }
        StyledText {
            id: noteText
            width: parent.width - 22
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
        }
    }
    component ToggleRow: Column {
        id: row
        property string action: ""
        property var shown: ({})
        width: parent.width
        Caption { text: row.action === "mute" ? VoiceVideoTexts.muteShortcut : VoiceVideoTexts.deafenShortcut }
        ShortcutField {
            width: parent.width
            stem: "voice_video_" + row.action
            label: row.action === "mute" ? VoiceVideoTexts.muteShortcut : VoiceVideoTexts.deafenShortcut
            prompt: VoiceVideoTexts.togglePrompt
            recording: !!row.shown.recording
            mouse: !!row.shown.mouse
            name: row.shown.name || ""
            changeAction: () => block.facade.startRecording(row.action)
            cancelAction: () => block.facade.cancelRecording(row.action)
            KButton {
                objectName: "voice_video_" + row.action + "_reset"
                visible: !!row.shown.recorded
                kind: "text"
                text: VoiceVideoTexts.resetToDefault
                onClicked: block.facade.resetToggle(row.action)
            }
        }
        Line {
            objectName: "voice_video_" + row.action + "_scope"
            text: row.shown.recorded ? VoiceVideoTexts.worksElsewhere : VoiceVideoTexts.onlyFocused
        }
        Note { objectName: "voice_video_" + row.action + "_refusal"; text: row.shown.refusal || "" }
    }

    Caption { text: VoiceVideoTexts.inputMode }
    SegmentedControl {
        objectName: "voice_video_input_mode"
        options: [{ value: "openMic", label: VoiceVideoTexts.openMic, key: "voice_video_input_mode-openMic" },
                  { value: "pushToTalk", label: VoiceVideoTexts.pushToTalk, key: "voice_video_input_mode-pushToTalk" }]
        selectedValue: block.facade.pushToTalkSelected ? "pushToTalk" : "openMic"
        changeAction: (value) => block.facade.pickInputMode(value)
    }
    Line {
        objectName: "voice_video_input_mode_line"
        text: block.facade.pushToTalkSelected ? VoiceVideoTexts.pushToTalkLine : VoiceVideoTexts.openMicLine
    }
    Column {
        width: parent.width
        visible: block.facade.pushToTalkSelected
        Caption { text: VoiceVideoTexts.shortcut }
        ShortcutField {
            width: parent.width
            stem: "voice_video_push_to_talk"
            label: VoiceVideoTexts.shortcut
            prompt: VoiceVideoTexts.pushToTalkPrompt
            recording: !!block.facade.pushToTalkField.recording
            mouse: !!block.facade.pushToTalkField.mouse
            name: block.facade.pushToTalkField.name || ""
            changeAction: () => block.facade.startRecording("pushToTalk")
            cancelAction: () => block.facade.cancelRecording("pushToTalk")
        }
    }
    Note { objectName: "voice_video_push_to_talk_refusal"; text: block.facade.pushToTalkField.refusal || "" }
    ToggleRow { action: "mute"; shown: block.facade.muteField }
    ToggleRow { action: "deafen"; shown: block.facade.deafenField }
    Note { objectName: "voice_video_input_monitoring_note"; text: block.facade.monitoringNote }
}
