import QtQuick
import Kavru.Voice

// The voice bar as a card at the foot of a server's channel column: shown
// only while the session belongs to the column's server (`serverId`); its
// door opens the room in the workspace (`roomAsked`).
VoiceBar {
    id: column
    objectName: "voice-bar-column"
    placement: "column"
    signal roomAsked(string channelId)

    Binding { target: column.screen; property: "opensHere"; value: true }
    Connections {
        target: column.screen
        function onOpenHere(channelId) { column.roomAsked(channelId) }
    }
}
