import QtQuick
import Kavru.Design
import Kavru.Friends

// A request received ("Decline", "Accept") or sent ("Pending — sent by
// you", "Cancel"). While its action runs the buttons are off and "Accept"
// turns into a spinner.
Item {
    id: row
    required property string userId
    required property string username
    required property bool busy
    property bool incoming: true
    signal acceptAsked()
    signal declineAsked()
    signal cancelAsked()
    objectName: (incoming ? "friend-request-in-" : "friend-request-out-") + userId
    height: Math.max(64, texts.implicitHeight + 16)

    UserAvatar {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        userId: row.userId
        name: identity.fallbackName
        size: 40
    }
    Column {
        id: texts
        x: 72
        width: parent.width - x - buttons.width - 32
        anchors.verticalCenter: parent.verticalCenter
        UserIdentity {
            id: identity
            width: parent.width
            userId: row.userId
            username: row.username
        }
        StyledText {
            visible: !row.incoming
            width: parent.width
            textStyle: "caption"
            color: Theme.colors.textMuted
            elide: Text.ElideRight
            text: FriendsTexts.pendingSent
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        KButton {
            objectName: "friend-decline-" + row.userId
            anchors.verticalCenter: parent.verticalCenter
            visible: row.incoming
            kind: "text"
            text: FriendsTexts.decline
            enabled: !row.busy
            onClicked: row.declineAsked()
        }
        KButton {
            objectName: "friend-accept-" + row.userId
            anchors.verticalCenter: parent.verticalCenter
            visible: row.incoming
            kind: "filled"
            text: row.busy ? "" : FriendsTexts.accept
            enabled: !row.busy
            onClicked: row.acceptAsked()
            KBusyIndicator {
                objectName: "friend-accept-spinner-" + row.userId
                anchors.centerIn: parent
                size: 16
                running: row.busy
                visible: running
            }
        }
        KButton {
            objectName: "friend-cancel-" + row.userId
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.incoming
            kind: "text"
            text: FriendsTexts.cancel
            enabled: !row.busy
            onClicked: row.cancelAsked()
        }
    }
}
