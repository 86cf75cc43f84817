import QtQuick
import Kavru.Design
import Kavru.Shell

// The side rail of medium windows: the mark, Chats, Friends and Servers,
// the user's servers, the voice session's return mark, feedback and the
// account.
Rectangle {
    id: rail
    objectName: "shell-rail"
    required property ShellFacade facade
    signal feedbackRequested()
    color: Theme.colors.surface

    Column {
        id: top
        width: parent.width
        topPadding: 16
        spacing: 8
        AppMark { size: 24; anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 4 }
        ShellDestination {
            objectName: "rail-chats"
            anchors.horizontalCenter: parent.horizontalCenter
            form: "rail"
            label: rail.facade.withShortcut(ShellTexts.chats, 1)
            icon: "chat_bubble_outline"
            selectedIcon: "chat_bubble"
            selected: rail.facade.branch === 0
            count: rail.facade.chatsBadge
            tapAction: function () { rail.facade.go(0) }
        }
        ShellDestination {
            objectName: "rail-friends"
            anchors.horizontalCenter: parent.horizontalCenter
            form: "rail"
            label: rail.facade.withShortcut(ShellTexts.friends, 2)
            icon: "people_outline"
            selectedIcon: "people"
            selected: rail.facade.branch === 1
            count: rail.facade.friendsBadge
            tapAction: function () { rail.facade.go(1) }
        }
        ShellDestination {
            objectName: "rail-servers"
            anchors.horizontalCenter: parent.horizontalCenter
            form: "rail"
            label: rail.facade.withShortcut(ShellTexts.servers, 3)
            icon: "group_work"
            selectedIcon: "group_work"
            selected: rail.facade.branch === 2
            count: rail.facade.serversBadge
            tapAction: function () { rail.facade.go(2) }
        }
    }

    Loader {
        objectName: "server-rail-strip-loader"
        active: rail.facade.showsServers
        y: top.y + top.height + 8
        width: parent.width
        height: bottom.y - y - 8
        sourceComponent: ServerRailStrip { facade: rail.facade }
    }

    Column {
        id: bottom
        width: parent.width
        anchors.bottom: parent.bottom
        bottomPadding: 16
        spacing: 8
        // The voice area's return mark, shown while its facade says so (a
        // voice session is up); going to the channel switches to the
        // servers.
        Loader {
            id: voiceMark
            objectName: "rail-voice-mark"
            anchors.horizontalCenter: parent.horizontalCenter
            active: rail.facade.voiceMarkQml.length > 0
            visible: rail.facade.voiceMark !== null && rail.facade.voiceMark.shown !== false
            Component.onCompleted: {
                if (active)
                    setSource(rail.facade.voiceMarkQml, { screen: rail.facade.voiceMark,
                                                          openServers: function () { rail.facade.go(2) } })
            }
        }
        ShellDestination {
            objectName: "rail-feedback"
            anchors.horizontalCenter: parent.horizontalCenter
            form: "rail"
            label: ShellTexts.sendFeedback
            icon: "campaign"
            tapAction: function () { rail.feedbackRequested() }
        }
        ShellDestination {
            objectName: "rail-account"
            anchors.horizontalCenter: parent.horizontalCenter
            form: "rail"
            label: rail.facade.withShortcut(
                       (rail.facade.signingIn ? ShellTexts.signingIn : rail.facade.accountLabel)
                       + " · " + ShellTexts.settings, 4)
            selected: rail.facade.branch === 3
            face: Component {
                UserAvatar {
                    size: 28
                    userId: rail.facade.userId
                    name: rail.facade.accountLabel
                    dot: "online"
                }
            }
            tapAction: function () { rail.facade.go(3) }
        }
    }
}
