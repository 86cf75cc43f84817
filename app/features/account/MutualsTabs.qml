import QtQuick
import Kavru.Design
import Kavru.Account

// Mutual servers and mutual friends in two tabs (servers first), with the
// rows beyond those listed counted at the end.
Column {
    id: tabs
    objectName: "mutuals-tabs"
    required property UserProfileFacade facade
    property bool serversShown: true
    property var viewFriend: null
    property var friendVerbs: null

    SegmentedControl {
        objectName: "mutuals-switch"
        width: Math.min(implicitWidth, tabs.width)
        options: [{ value: true, label: tabs.facade.serversTab, key: "mutuals-servers-tab" },
                  { value: false, label: tabs.facade.friendsTab, key: "mutuals-friends-tab" }]
        selectedValue: tabs.serversShown
        changeAction: (value) => tabs.serversShown = value
    }
    Item { width: 1; height: 12 }

    StyledText {
        objectName: "mutuals-empty"
        visible: (tabs.serversShown ? tabs.facade.mutualServers : tabs.facade.mutualFriends).length === 0
        topPadding: 8
        bottomPadding: 8
        textStyle: "caption"
        color: Theme.colors.textMuted
        text: tabs.serversShown ? ProfileTexts.noServers : ProfileTexts.noFriends
    }
    Repeater {
        model: tabs.serversShown ? tabs.facade.mutualServers : []
        delegate: MouseArea {
            objectName: "mutual-server-" + modelData.id
            width: tabs.width
            height: 48
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            onClicked: tabs.facade.openServer(modelData.id, modelData.name)
            IconAvatar {
                kind: "server"
                ownerId: modelData.id
                name: modelData.name
                size: 32
                anchors.verticalCenter: parent.verticalCenter
            }
            StyledText {
                x: 44
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: modelData.name
            }
        }
    }
    Repeater {
        model: tabs.serversShown ? [] : tabs.facade.mutualFriends
        delegate: MouseArea {
            id: friendRow
            objectName: "mutual-friend-" + modelData.id
            width: tabs.width
            height: 48
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton || Design.clickOpensContextMenu(mouse.button, mouse.modifiers))
                    Surfaces.showRowActions(friendRow, tabs.friendVerbs(modelData.id), {})
                else
                    tabs.facade.viewFriend(modelData.id)
            }
            UserAvatar {
                userId: modelData.id
                name: modelData.name
                size: 32
                anchors.verticalCenter: parent.verticalCenter
            }
            StyledText {
                x: 44
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: modelData.name
            }
        }
    }
    StyledText {
        objectName: "mutuals-more"
        readonly property string line: tabs.serversShown ? tabs.facade.moreServersLine : tabs.facade.moreFriendsLine
        visible: line.length > 0
        topPadding: 8
        bottomPadding: 8
        textStyle: "caption"
        color: Theme.colors.textMuted
        text: line
    }
}
