import QtQuick
import Kavru.Design
import Kavru.Voice

// One mark of a person in a voice channel, at 12: "deafen", "micOff",
// "serverMute", "mutedForMe" or "camera"; each is announced on its own.
Item {
    id: mark
    required property string kind
    property real size: 12
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.StaticText
    Accessible.name: kind === "deafen" ? VoiceTexts.markDeafened
                   : kind === "micOff" ? VoiceTexts.markMuted
                   : kind === "serverMute" ? VoiceTexts.markServerMuted
                   : kind === "mutedForMe" ? VoiceTexts.markMutedForMe : VoiceTexts.markCameraOn

    KIcon {
        anchors.centerIn: parent
        name: mark.kind === "deafen" ? "headset_off"
            : mark.kind === "micOff" ? "mic_off"
            : mark.kind === "serverMute" ? "voice_over_off"
            : mark.kind === "mutedForMe" ? "volume_off" : "videocam"
        size: mark.kind === "deafen" ? mark.size * 0.85 : mark.size
        color: mark.kind === "serverMute" ? Theme.colors.danger
             : mark.kind === "deafen" || mark.kind === "micOff" ? Theme.colors.textFaint
             : Theme.colors.textMuted
    }
}
