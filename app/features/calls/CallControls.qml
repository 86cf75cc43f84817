import QtQuick
import Kavru.Design
import Kavru.Calls

// The row of round call controls: mute, camera, share screen, hang up,
// spread over the width given; compact below 360 wide.
Item {
    id: row
    objectName: "call-controls"
    required property CallScreenFacade facade
    readonly property var sizes: facade.controlSizes(width)
    implicitHeight: sizes.prominentDiameter

    Row {
        id: controls
        anchors.centerIn: parent
        spacing: Math.max(0, (row.width - 3 * row.sizes.diameter - row.sizes.prominentDiameter) / 5)
        CallCircleAction {
            objectName: "call-mute"
            anchors.verticalCenter: parent.verticalCenter
            diameter: row.sizes.diameter
            prominentDiameter: row.sizes.prominentDiameter
            iconName: row.facade.muted ? "mic_off" : "mic"
            label: row.facade.muted ? CallsTexts.unmute : CallsTexts.mute
            lit: row.facade.muted
            pressAction: function () { row.facade.toggleMute() }
        }
        CallCircleAction {
            objectName: "call-camera"
            anchors.verticalCenter: parent.verticalCenter
            diameter: row.sizes.diameter
            prominentDiameter: row.sizes.prominentDiameter
            iconName: row.facade.cameraOn ? "videocam" : "videocam_off"
            label: row.facade.cameraOn ? CallsTexts.cameraOff : CallsTexts.cameraOn
            lit: row.facade.cameraOn
            pressAction: row.facade.cameraStarting ? null : function () { row.facade.toggleCamera() }
        }
        // Pressable while the call runs (and the call offers sharing); while
        // sharing it opens the share box to change or stop the share.
        CallCircleAction {
            objectName: "call-share"
            anchors.verticalCenter: parent.verticalCenter
            diameter: row.sizes.diameter
            prominentDiameter: row.sizes.prominentDiameter
            iconName: row.facade.sharing ? "stop_screen_share" : "screen_share"
            label: row.facade.sharing ? CallsTexts.sharingScreen : CallsTexts.shareScreen
            lit: row.facade.sharing
            pressAction: row.facade.callActive && row.facade.shareOffered ? function () { row.facade.shareScreen() } : null
        }
        CallCircleAction {
            objectName: "call-hangup"
            anchors.verticalCenter: parent.verticalCenter
            diameter: row.sizes.diameter
            prominentDiameter: row.sizes.prominentDiameter
            prominent: true
            danger: true
            iconName: "call_end"
            label: CallsTexts.hangUp
            pressAction: function () { row.facade.hangUp() }
        }
    }
}
