import QtQuick
import QtQuick.Layouts
import Kavru.Design
import Kavru.Calls

// "/calls/incoming": the call ringing in, with Decline and Accept. The
// facade moves on to the active screen once answered and leaves when the
// call ends.
Rectangle {
    id: page
    objectName: "incoming-call-page"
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
        ColumnLayout {
            objectName: "incoming-call-announce"
            Layout.fillWidth: true
            spacing: 0
            Accessible.role: Accessible.AlertMessage
            Accessible.name: page.facade.title + ", " + page.facade.peerName
            StyledText {
                objectName: "incoming-call-title"
                Layout.fillWidth: true
                text: page.facade.title
                textStyle: "heading"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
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
                objectName: "incoming-call-name"
                Layout.fillWidth: true
                userId: page.facade.peerUserId
                fallbackName: page.facade.peerName
                textStyle: "pageTitle"
                horizontalAlignment: Text.AlignHCenter
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 32
            CallActionButton {
                objectName: "incoming-call-decline"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: CallsTexts.decline
                iconName: "call_end"
                ground: Theme.colors.danger
                onClicked: page.facade.decline()
            }
            CallActionButton {
                objectName: "incoming-call-accept"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: CallsTexts.accept
                iconName: page.facade.video ? "videocam" : "call"
                ground: Theme.colors.success
                onClicked: page.facade.accept()
            }
        }
    }
}
