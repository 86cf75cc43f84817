import QtQuick
import Kavru.Design
import Kavru.Channel

// A channel header's bell: opens the level popover, active while it is
// open; a failed save shows the toast.
HeaderAction {
    id: bell
    property NotificationLevelsFacade levels
    property string channelId: ""
    property string channelName: ""
    property bool open: false

    objectName: "notification-bell"
    iconName: "notifications_none"
    label: ChannelListTexts.notifications
    active: open
    callback: function () {
        bell.open = true
        LevelPopover.open(bell, bell.levels, bell.channelId, bell.channelName, () => { bell.open = false })
    }

    Connections {
        target: bell.levels
        function onSaveFailed(line) { Surfaces.showToast(bell, line, true) }
    }
}
