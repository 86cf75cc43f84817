import QtQuick

// The channel area's list as the server screens load it: the properties
// they bind and the signals they listen to.
Item {
    objectName: "channel-list-stand-in"
    property QtObject facade: null
    property string selectedId: ""
    property string revealId: ""
    signal opened(string channelId)
    signal revealed()
    signal creationAsked(string kind)
}
