import QtQuick
import Kavru.Design
import Kavru.Account

// The people this user blocked, newest first, each with "Unblock".
Flickable {
    id: body
    objectName: "blocked-users"
    contentHeight: column.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    required property BlockedUsersFacade facade
    Component.onCompleted: body.facade.blocks.refresh()

    Column {
        id: column
        width: body.width

        StyledText {
            x: 16
            width: parent.width - 32
            topPadding: 12
            bottomPadding: 12
            wrapMode: Text.Wrap
            textStyle: "bodyDense"
            color: Theme.colors.textMuted
            text: AccountTexts.blockedExplain
        }
        Column {
            objectName: "blocked-users-list"
            width: parent.width
            StyledText {
                objectName: "blocked-users-empty"
                visible: body.facade.blocks.people.length === 0
                x: 16
                width: parent.width - 32
                topPadding: 16
                bottomPadding: 16
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: AccountTexts.blockedEmpty
            }
            Repeater {
                model: body.facade.blocks.people
                delegate: Item {
                    required property var modelData
                    objectName: "blocked-user-" + modelData.userId
                    width: column.width
                    height: 64
                    UserAvatar {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        userId: modelData.userId
                        name: identity.fallbackName
                        size: 40
                    }
                    // The person's live name, their short label when they
                    // have none, and the handle only where it adds something.
                    UserIdentity {
                        id: identity
                        x: 72
                        width: parent.width - x - unblock.width - 32
                        anchors.verticalCenter: parent.verticalCenter
                        userId: modelData.userId
                        username: modelData.username
                        displayName: modelData.displayName
                    }
                    KButton {
                        id: unblock
                        objectName: "blocked-user-unblock-" + modelData.userId
                        kind: "text"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: AccountTexts.unblock
                        onClicked: Blocking.unblockPerson(body, modelData.userId)
                    }
                }
            }
        }
    }
}
