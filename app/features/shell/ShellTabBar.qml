import QtQuick
import Kavru.Design
import Kavru.Shell

// The bottom bar of compact windows: the call strip and voice bar, then
// four equal tabs.
Rectangle {
    id: bar
    objectName: "shell-tab-bar"
    required property ShellFacade facade
    property Component furniture: null
    color: Theme.colors.surface
    implicitHeight: column.implicitHeight
    height: implicitHeight

    Rectangle { width: parent.width; height: 1; color: Theme.colors.border }

    Column {
        id: column
        width: parent.width
        Loader { width: parent.width; sourceComponent: bar.furniture }
        // The voice area's bar, over its own facade; it takes no height
        // while no voice session shows it.
        Loader {
            objectName: "tab-bar-voice-strip"
            width: parent.width
            height: item ? item.height : 0
            active: bar.facade.voiceStripQml.length > 0
            Component.onCompleted: {
                if (active) setSource(bar.facade.voiceStripQml, { screen: bar.facade.voiceStrip })
            }
        }
        Row {
            id: tabs
            width: parent.width
            topPadding: 6
            bottomPadding: 6
            readonly property real tabWidth: width / 4
            ShellDestination {
                objectName: "tab-chats"
                width: tabs.tabWidth
                form: "tab"
                label: ShellTexts.chats
                icon: "chat_bubble_outline"
                selectedIcon: "chat_bubble"
                selected: bar.facade.branch === 0
                count: bar.facade.chatsBadge
                tapAction: function () { bar.facade.go(0) }
            }
            ShellDestination {
                objectName: "tab-friends"
                width: tabs.tabWidth
                form: "tab"
                label: ShellTexts.friends
                icon: "people_outline"
                selectedIcon: "people"
                selected: bar.facade.branch === 1
                count: bar.facade.friendsBadge
                tapAction: function () { bar.facade.go(1) }
            }
            ShellDestination {
                objectName: "tab-servers"
                width: tabs.tabWidth
                form: "tab"
                label: ShellTexts.servers
                icon: "group_work"
                selected: bar.facade.branch === 2
                count: bar.facade.serversBadge
                tapAction: function () { bar.facade.go(2) }
            }
            ShellDestination {
                objectName: "tab-you"
                width: tabs.tabWidth
                form: "tab"
                label: ShellTexts.you
                selected: bar.facade.branch === 3
                face: Component {
                    UserAvatar { size: 22; userId: bar.facade.userId; name: bar.facade.accountLabel }
                }
                tapAction: function () { bar.facade.go(3) }
            }
        }
    }
}
