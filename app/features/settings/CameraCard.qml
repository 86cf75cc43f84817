import QtQuick
import Kavru.Design
import Kavru.Settings

// The Video card: the camera field and the 16:9 preview box. The box shows
// the room's live camera (with its badge), else an open test picture (with
// Stop), else its idle look: a spinner while starting, otherwise the
// camera-off glyph, the last refusal and "Test video".
Column {
    id: card
    required property CameraCardFacade facade

    StyledText {
        width: parent.width
        bottomPadding: 4
        textStyle: "caption"
        color: Theme.colors.textMuted
        text: VoiceVideoTexts.camera
        Accessible.ignored: true
    }
    VoiceDeviceField {
        objectName: "voice_video_camera_field"
        width: parent.width
        kind: "voice_video_camera"
        label: VoiceVideoTexts.camera
        icon: "videocam"
        loaded: card.facade.camerasLoaded
        options: card.facade.cameras
        ticked: card.facade.tickedCamera
        shownText: card.facade.cameraText
        pickAction: (id, isDefault) => card.facade.choose(id)
    }
    Item { width: 1; height: 12 }
    Rectangle {
        id: box
        objectName: "voice_video_preview"
        width: parent.width
        height: width * 9 / 16
        radius: 12
        color: "black"
        clip: true
        readonly property bool hasPicture: card.facade.picture !== null

        // The picture, mirrored, fitted inside the box.
        VideoTrackItem {
            objectName: "voice_video_preview_picture"
            visible: box.hasPicture
            anchors.fill: parent
            track: card.facade.picture
            fit: "contain"
            mirrored: true
        }
        KBusyIndicator {
            objectName: "voice_video_preview_spinner"
            anchors.centerIn: parent
            visible: !box.hasPicture && card.facade.previewState === "starting"
            running: visible
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 8
            visible: !box.hasPicture && card.facade.previewState !== "starting"
            KIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "videocam_off"
                size: 32
                color: "#9aa0a6"
            }
            StyledText {
                objectName: "voice_video_preview_refusal"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: card.facade.canStart && text.length > 0
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: "white"
                text: card.facade.refusalLine
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                visible: card.facade.canStart
                OnBlackButton {
                    objectName: "voice_video_test_button"
                    iconName: "videocam"
                    text: VoiceVideoTexts.testVideo
                    onClicked: card.facade.startPreview()
                }
                OnBlackButton {
                    objectName: "voice_video_camera_settings"
                    visible: card.facade.canOpenSettings
                    text: VoiceVideoTexts.openSettings
                    onClicked: card.facade.openSettings()
                }
            }
        }
        Rectangle {
            objectName: "voice_video_camera_on"
            visible: card.facade.live
            x: 12
            y: 12
            height: 24
            width: badgeRow.implicitWidth + 20
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.6)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle { width: 8; height: 8; radius: 4; color: "#3ba55d"; anchors.verticalCenter: parent.verticalCenter }
                StyledText { text: VoiceVideoTexts.cameraOn; textStyle: "caption"; color: "white" }
            }
        }
        OnBlackButton {
            objectName: "voice_video_test_button"
            visible: !card.facade.live && card.facade.previewState === "open"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            iconName: "videocam_off"
            text: VoiceVideoTexts.stop
            onClicked: card.facade.stopPreview()
        }
    }

    component OnBlackButton: KButton {
        kind: "outlined"
        minHeight: 36
        foreground: "white"
        accentLine: Qt.rgba(1, 1, 1, 0.7)
        background: Rectangle {
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
