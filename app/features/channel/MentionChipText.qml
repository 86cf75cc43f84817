import QtQuick
import Kavru.Thread
import Kavru.Channel

// A message text (`content`) with its mention tokens as chips, named
// through the channel's directory (`popups`); links stay live.
LinkText {
    objectName: "mention-chip-text"
    property ChannelPopups popups: null
    mentions: popups ? popups.chipRuns(content) : []
}
