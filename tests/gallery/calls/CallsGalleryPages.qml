import QtQuick
import Kavru.Design
import Kavru.Calls

// The call screens' gallery pages, over fakes (CallScreensFixture): a video
// call ringing in, a video call ringing out with the own camera starting,
// connecting, in call on the plain screen, the camera's refusal line under
// the controls, and the strip under another
// screen.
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

    readonly property var list: [
        { page: ringingIn },
        { page: ringingOut },
        { page: connecting },
        { page: inCall },
        { page: cameraFailed },
        { page: strip },
    ]
}
