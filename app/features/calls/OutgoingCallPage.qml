import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Calls

// "/calls/outgoing": the call ringing the peer, with Cancel, and the own
// camera in the corner while it is on, starting or refused. The facade
// moves on to the active screen once answered and leaves when the call
// ends, with the notice its end calls for.
Rectangle {
    id: page
    objectName: "outgoing-call-page"
    required property CallScreenFacade facade
    property var route: null
    color: Theme.colors.surface

    Connections {
        target: page.facade
        function onToast(text) { Surfaces.showToast(page, text, true) }
    }

    CallScreenBody {
        id: body
        anchors.fill: parent
        metrics: page.facade.bodyMetrics(height)

        Item { Layout.preferredHeight: body.metrics.topGap }
        StyledText {
            objectName: "outgoing-call-title"
            Layout.fillWidth: true
            text: page.facade.title
            textStyle: "heading"
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.preferredHeight: 24 }
        UserAvatar {
            Layout.alignment: Qt.AlignHCenter
            userId: page.facade.peerUserId
            name: page.facade.peerName
            size: body.metrics.avatarSize
        }
        Item { Layout.preferredHeight: 16 }
        UserName {
            objectName: "outgoing-call-name"
            Layout.fillWidth: true
            userId: page.facade.peerUserId
            fallbackName: page.facade.peerName
            textStyle: "pageTitle"
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.fillHeight: true }
        CallActionButton {
            objectName: "outgoing-call-cancel"
            Layout.fillWidth: true
            text: CallsTexts.cancel
            iconName: "call_end"
            ground: Theme.colors.danger
            onClicked: page.facade.cancel()
        }
    }

    // The own camera: its picture arrives with the media room's view; until
    // then the tile holds the avatar placeholder. It cannot be picked.
    CornerStackLayer {
        anchors.fill: parent
        stack: page.facade.cornerStack
        refusalLine: page.facade.cameraLine
    }
}
