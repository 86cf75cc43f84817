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
    Component.onCompleted: AccountBlocks.refresh()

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
            visible: AccountBlocks.available
            width: parent.width
            StyledText {
                objectName: "blocked-users-empty"
                visible: AccountBlocks.people.length === 0
                x: 16
                width: parent.width - 32
                topPadding: 16
                bottomPadding: 16
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: AccountTexts.blockedEmpty
            }
            Repeater {
                model: AccountBlocks.people
                delegate: Item {
                    required property var modelData
                    objectName: "blocked-user-" + modelData.userId
                    width: column.width
                    height: 64
                    UserAvatar {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        userId: modelData.userId
                        name: modelData.displayName || modelData.username
                        size: 40
                    }
                    Column {
                        x: 72
                        width: parent.width - x - unblock.width - 32
                        anchors.verticalCenter: parent.verticalCenter
                        StyledText {
                            width: parent.width
                            elide: Text.ElideRight
                            weight: 500
                            text: modelData.displayName || modelData.username || modelData.userId
                        }
                        StyledText {
                            visible: modelData.username.length > 0
                            width: parent.width
                            elide: Text.ElideRight
                            textStyle: "small"
                            color: Theme.colors.textMuted
                            text: "@" + modelData.username
                        }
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
