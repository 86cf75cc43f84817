import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Voice

// The room's controls while the user is in it: mute, deafen, camera, leave
// and more, and the moderator's line under them. It holds no state: the
// screen gives the values, and each button only calls it.
ColumnLayout {
    id: row
    required property VoiceRoomScreen screen
    property bool compact: false
    readonly property int controlHeight: compact ? 44 : 36
    spacing: 8

    // Centred on the medium size, the row's width on the compact one.
    Item {
        Layout.fillWidth: true
        implicitHeight: controls.implicitHeight
        RowLayout {
            id: controls
            objectName: "room-controls"
            x: row.compact ? 0 : (parent.width - width) / 2
            width: row.compact ? parent.width : implicitWidth
            spacing: 8
            KButton {
                objectName: "room-mute"
                kind: "outlined"
                Layout.fillWidth: row.compact
                minHeight: row.controlHeight
                leftPadding: row.compact ? 0 : 14
                rightPadding: leftPadding
                iconSize: row.compact ? 17 : 16
                iconName: row.screen.muted || row.screen.serverMuted ? "mic_off" : "mic"
                foreground: Theme.colors.accentText
                accentLine: Theme.colors.accent
                text: row.screen.muteLabel
                hoverLabel: row.screen.muteTooltip
                Accessible.name: row.screen.muteTooltip
                enabled: row.screen.inChannel && !row.screen.serverMuted
                onClicked: row.screen.toggleMute()
            }
            KButton {
                objectName: "room-deafen"
                kind: "icon"
                Layout.preferredWidth: row.controlHeight
                minHeight: row.controlHeight
                iconSize: (row.compact ? 17 : 16) * 0.85
                iconName: row.screen.deafened ? "headset_off" : "headset"
                foreground: Theme.colors.accentText
                hoverLabel: row.screen.deafenTooltip
                Accessible.name: row.screen.deafenTooltip
                Accessible.checkable: true
                Accessible.checked: row.screen.deafened
                enabled: row.screen.inChannel
                onClicked: row.screen.toggleDeafen()
            }
            KButton {
                objectName: "room-camera"
                kind: "outlined"
                Layout.fillWidth: row.compact
                minHeight: row.controlHeight
                leftPadding: row.compact ? 0 : 14
                rightPadding: leftPadding
                iconSize: row.compact ? 17 : 16
                iconName: row.screen.cameraOn ? "videocam" : "videocam_off"
                foreground: Theme.colors.accentText
                accentLine: Theme.colors.accent
                text: VoiceTexts.camera
                hoverLabel: row.screen.cameraTooltip
                Accessible.name: row.screen.cameraTooltip
                enabled: row.screen.inChannel && !row.screen.cameraStarting
                onClicked: row.screen.toggleCamera()
            }
            KButton {
                objectName: "room-leave"
                kind: "danger"
                Layout.fillWidth: row.compact
                minHeight: row.controlHeight
                leftPadding: row.compact ? 0 : 14
                rightPadding: leftPadding
                iconSize: row.compact ? 17 : 16
                iconName: "call_end"
                text: VoiceTexts.leave
                hoverLabel: VoiceTexts.leaveChannel
                Accessible.name: VoiceTexts.leaveChannel
                onClicked: row.screen.leave()
            }
            KButton {
                objectName: "room-more"
                kind: "icon"
                visible: row.screen.inChannel
                Layout.preferredWidth: row.controlHeight
                minHeight: row.controlHeight
                iconSize: 18
                iconName: "more_horiz"
                hoverLabel: VoiceTexts.more
            }
        }
    }
    KText {
        objectName: "room-moderator-line"
        visible: row.screen.serverMuted
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: VoiceTexts.serverMuted
        font.pixelSize: 12
        color: Theme.colors.dangerText
    }
}
