import QtQuick
import Kavru.Design
import Kavru.Servers

// "Send to friends" under the invite: the friends not in the server yet,
// online first, with a search and a "Send" per friend that turns to "Sent"
// once the link has gone; the failure line, a progress indicator while
// loading, or the line about who shows up here. In the dialog the rows
// scroll within 360 px.
Column {
    id: list
    objectName: "invite-friends"
    required property SendToFriendsFacade friends
    property bool dialog: true
    spacing: 0

    Connections {
        target: list.friends
        function onToast(text, failure) { Surfaces.showToast(list, text, failure) }
    }

    SectionLabel {
        width: parent.width
        leftInset: 0
        rightInset: 0
        topInset: 0
        bottomInset: 8
        text: ServersTexts.sendToFriends
    }

    StyledText {
        objectName: "invite-friends-failure"
        visible: list.friends.phase === "failed"
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        wrapMode: Text.Wrap
        color: Theme.colors.danger
        text: list.friends.failure
    }
    Item {
        visible: list.friends.phase === "loading"
        width: parent.width
        height: visible ? busy.height + 32 : 0
        KBusyIndicator {
            id: busy
            objectName: "invite-friends-busy"
            running: parent.visible
            anchors.centerIn: parent
        }
    }
    StyledText {
        objectName: "invite-friends-empty"
        visible: list.friends.phase === "empty"
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        wrapMode: Text.Wrap
        color: Theme.colors.textMuted
        text: ServersTexts.friendsShowUpHere
    }

    KTextField {
        objectName: "invite-friends-search"
        visible: list.friends.phase === "ready"
        width: parent.width
        implicitHeight: 40
        leftPadding: 40
        placeholderText: ServersTexts.searchFriends
        inputMethodHints: Qt.ImhNoPredictiveText
        onTextEdited: list.friends.query = text
        KIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
        }
    }
    Item {
        visible: list.friends.phase === "ready"
        width: 1
        height: 6
    }
    StyledText {
        objectName: "invite-friends-no-match"
        visible: list.friends.phase === "ready" && list.friends.rows.length === 0
        width: parent.width
        topPadding: 8
        bottomPadding: 8
        wrapMode: Text.Wrap
        color: Theme.colors.textMuted
        text: ServersTexts.noFriendMatches
    }
    ListView {
        id: rows
        objectName: "invite-friends-rows"
        visible: list.friends.phase === "ready" && count > 0
        width: parent.width
        height: visible ? (list.dialog ? Math.min(360, contentHeight) : contentHeight) : 0
        interactive: list.dialog && contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: list.friends.rows
        delegate: Item {
            id: row
            required property var modelData
            objectName: modelData.userId
            width: ListView.view.width
            height: 56
            UserAvatar {
                id: face
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                userId: row.modelData.userId
                name: row.modelData.label
                dot: row.modelData.dot
            }
            Column {
                anchors.left: face.right
                anchors.leftMargin: 12
                anchors.right: send.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                StyledText {
                    width: parent.width
                    text: row.modelData.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                StyledText {
                    width: parent.width
                    text: row.modelData.word
                    textStyle: "caption"
                    color: Theme.colors.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            KButton {
                id: send
                objectName: "invite-send-" + row.modelData.userId
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                kind: "outlined"
                enabled: row.modelData.send === ""
                text: row.modelData.send === "sent" ? ServersTexts.sent
                      : row.modelData.send === "sending" ? "" : ServersTexts.send
                onClicked: list.friends.send(row.modelData.userId)
                KBusyIndicator {
                    visible: row.modelData.send === "sending"
                    running: visible
                    width: 16
                    height: 16
                    anchors.centerIn: parent
                }
            }
        }
    }
}
