import QtQuick
import Kavru.Design
import Kavru.Servers

// The members pane of the selected server: the heading "Members" with the
// number of people once they are there, 4 skeleton rows while loading, the
// roster, or the failure with "Try again"; one scrolling list.
Item {
    id: pane
    objectName: "server-context-pane"
    property ServerWorkspaceFacade facade

    ContextPaneHeading {
        id: heading
        width: parent.width
        compact: true
        title: ServersTexts.members
        titleMark: pane.facade.membersPhase === "ready" ? peopleCount : null
    }
    Component {
        id: peopleCount
        StyledText {
            objectName: "server-members-count"
            color: Theme.colors.textMuted
            text: String(pane.facade.peopleCount)
        }
    }

    Flickable {
        id: body
        objectName: "server-context-body"
        y: heading.height
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: stack.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: stack
            width: body.width

            SkeletonRows {
                objectName: "server-members-skeleton"
                visible: pane.facade.membersPhase === "loading"
                width: parent.width
                count: 4
                dense: true
            }

            Column {
                objectName: "server-members-failure"
                visible: pane.facade.membersPhase === "error"
                width: parent.width
                topPadding: 16
                spacing: 12
                StyledText {
                    objectName: "server-members-failure-text"
                    x: 16
                    width: parent.width - 32
                    wrapMode: Text.Wrap
                    color: Theme.colors.textMuted
                    text: pane.facade.membersFailure
                }
                KButton {
                    objectName: "server-members-retry"
                    x: 16
                    kind: "outlined"
                    text: ServersTexts.tryAgain
                    onClicked: pane.facade.retryMembers()
                }
            }

            Repeater {
                model: pane.facade.membersPhase === "ready" ? pane.facade.memberRows : []
                delegate: Item {
                    id: member
                    required property var modelData
                    objectName: "member-row-" + modelData.id
                    width: stack.width
                    height: 40
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    InitialsAvatar {
                        id: face
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        size: 24
                        name: member.modelData.name
                    }
                    StyledText {
                        anchors.left: face.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: member.modelData.name
                        elide: Text.ElideRight
                    }
                    // The member's card, where the pointer is.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: (mouse) => Servers.showUserCard(pane, pane.facade, member.modelData.id,
                                                                   mapToItem(null, mouse.x, mouse.y))
                    }
                }
            }
        }
    }
}
