import QtQuick
import Kavru.Design
import Kavru.Calls

// The call screens' gallery pages, over fakes (CallScreensFixture): a video
// call ringing in, a video call ringing out with the own camera starting,
// connecting, in call on the plain screen, in call with the peer's camera
// and then their screen on stage, the camera's refusal line under
// the controls, the strip under another screen, the corner stack of two
// pictures, the share box with its screens, the share stage and the
// full-screen share.
QtObject {
    readonly property Component ringingIn: Component {
        IncomingCallPage { facade: CallScreensFixture.screen("incoming", "incoming-video") }
    }
    readonly property Component ringingOut: Component {
        OutgoingCallPage { facade: CallScreensFixture.screen("outgoing", "outgoing-camera") }
    }
    readonly property Component connecting: Component {
        ActiveCallPage { facade: CallScreensFixture.screen("active", "connecting") }
    }
    readonly property Component inCall: Component {
        ActiveCallPage { facade: CallScreensFixture.screen("active", "active-long") }
    }
    readonly property Component videoCall: Component {
        ActiveCallPage { facade: CallScreensFixture.videoScreen("active", ["their-face", "your-face"]) }
    }
    readonly property Component sharedScreen: Component {
        ActiveCallPage { facade: CallScreensFixture.videoScreen("active", ["their-screen", "their-face", "your-face"]) }
    }
    readonly property Component cameraFailed: Component {
        ActiveCallPage { facade: CallScreensFixture.screen("active", "active-camera-failed") }
    }
    readonly property Component strip: Component {
        Rectangle {
            color: Theme.colors.canvas
            CallStrip {
                width: parent.width
                anchors.bottom: parent.bottom
                facade: CallScreensFixture.strip("active", "/home")
            }
        }
    }

    readonly property Component cornerStack: Component {
        Rectangle {
            color: Theme.colors.surface
            CornerStackLayer {
                anchors.fill: parent
                stack: CallScreensFixture.cornerStack(["theirFace", "yourScreen"])
                peerUserId: "5f2c9a7e31b04d8e"
                peerName: "Deniz Aydın"
            }
        }
    }
    readonly property Component shareBox: Component {
        Rectangle {
            color: Theme.colors.scrim
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(560, parent.width - 48)
                height: box.implicitHeight
                radius: 14
                color: Theme.colors.surfaceRaised
                border.width: 1
                border.color: Theme.colors.border
                ShareBoxDialog {
                    id: box
                    width: parent.width
                    box: CallScreensFixture.shareBox("pictures")
                }
            }
        }
    }
    readonly property Component shareStage: Component {
        Rectangle {
            color: Theme.colors.canvas
            ShareStage {
                anchors.fill: parent
                anchors.margins: 16
                tile: ({ own: false, screenShare: true, ratio: 16 / 10, name: "Deniz Aydın", label: "Deniz Aydın" })
                soundControl: CallScreensFixture.soundVolume("5f2c9a7e31b04d8e:laptop")
                maximumHeight: 300
            }
        }
    }
    readonly property Component fullScreen: Component {
        ShareFullScreen {
            facade: CallScreensFixture.fullScreen()
            tile: ({ own: false, screenShare: true, name: "Deniz Aydın", label: "Deniz Aydın" })
            toggleMuteAction: function () {}
            leaveAction: function () {}
            letGoAction: function () {}
        }
    }

    readonly property var list: [
        { page: ringingIn },
        { page: ringingOut },
        { page: connecting },
        { page: inCall },
        { page: videoCall },
        { page: sharedScreen },
        { page: cameraFailed },
        { page: strip },
        { page: cornerStack },
        { page: shareBox },
        { page: shareStage },
        { page: fullScreen },
    ]
}
