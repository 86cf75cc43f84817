import QtQuick
import Kavru.Design
import Kavru.Channel

// The channel list's gallery pages, in a column as wide as the
// workspace's: the sections with an unread dot, mention badges, the
// readers of a secret channel the user does not read and the people in a
// voice channel; the text and voice sections collapsed; an empty server
// under a failed refresh; the rename form; the typed-name delete of a
// secret channel; the delete warning of a voice channel with people in it;
// the level popover; the popover whose read failed; a channel's
// exceptions seen by a moderator (locks on those above them), a channel
// without exceptions, the form of one exception, and one only viewed.
Item {
    id: pages
    readonly property var list: [fresh(rows), fresh(collapsed), fresh(empty), fresh(rename), fresh(secretDelete),
                                 fresh(voiceDelete), fresh(levels), fresh(levelsFailed), fresh(overrides),
                                 fresh(overridesEmpty), fresh(overrideForm), fresh(overrideView)]

    function fresh(page) { return { page: page, prepare: function() { ChannelListScreens.close() } } }

    component ListColumn: Item {
        id: frame
        property var setup: ({})
        property alias list: channelList
        property alias bell: bellButton
        Rectangle {
            width: Math.min(300, parent.width)
            height: parent.height
            color: Theme.colors.canvas
            ChannelList {
                id: channelList
                anchors.fill: parent
                anchors.topMargin: 48
                facade: ChannelListScreens.open(frame.setup)
                selectedId: "c-general"
            }
            // A header's bell, as a channel's header places it.
            Item {
                width: parent.width
                height: 48
                NotificationBell {
                    id: bellButton
                    x: parent.width - width - 8
                    levels: channelList.facade.levels
                    channelId: "c-general"
                    channelName: "general"
                }
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.colors.border }
        }
    }

    Component { id: rows; ListColumn {} }
    Component { id: collapsed; ListColumn { setup: ({ collapsed: ["text", "voice"] }) } }
    Component { id: empty; ListColumn { setup: ({ empty: true, failure: true }) } }
    Component {
        id: rename
        ListColumn {
            id: page
            Component.onCompleted: Qt.callLater(() => { page.list.facade.runRowAction("c-general", "rename"); window.keep([page.list.dialogs.lastSurface]) })
        }
    }
    Component {
        id: secretDelete
        ListColumn {
            id: page
            Component.onCompleted: Qt.callLater(() => { page.list.facade.runRowAction("x-plans", "delete"); window.keep([page.list.dialogs.lastSurface]) })
        }
    }
    Component {
        id: voiceDelete
        ListColumn {
            id: page
            Component.onCompleted: Qt.callLater(() => { page.list.facade.runRowAction("v-lounge", "delete"); window.keep([page.list.dialogs.lastSurface]) })
        }
    }
    Component {
        id: levels
        ListColumn {
            id: page
            Component.onCompleted: Qt.callLater(() => window.keep([LevelPopover.open(page.bell, page.list.facade.levels, "c-general", "general")]))
        }
    }
    Component {
        id: levelsFailed
        ListColumn {
            id: page
            Component.onCompleted: {
                ChannelListScreens.failLevelReads(true)
                Qt.callLater(() => window.keep([LevelPopover.open(page.bell, page.list.facade.levels, "c-general", "general")]))
            }
        }
    }

    component OverridesFrame: Item {
        id: overridesFrame
        property var setup: ({})
        property alias page: overridesPage
        ChannelOverridesPage {
            id: overridesPage
            width: Math.min(360, parent.width)
            height: parent.height
            facade: ChannelListScreens.openOverrides(overridesFrame.setup)
        }
    }

    Component { id: overrides; OverridesFrame {} }
    Component { id: overridesEmpty; OverridesFrame { setup: ({ owner: true, status: "empty" }) } }
    Component {
        id: overrideForm
        OverridesFrame {
            id: frame
            Component.onCompleted: Qt.callLater(() => window.keep([frame.page.openForm("role", "r-everyone")]))
        }
    }
    Component {
        id: overrideView
        OverridesFrame {
            id: frame
            Component.onCompleted: Qt.callLater(() => window.keep([frame.page.openForm("role", "r-admins")]))
        }
    }
}
