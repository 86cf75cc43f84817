import QtQuick
import Kavru.Design
import Kavru.Voice

// The live level of the user's microphone as a thin bar: the accent fill
// covers the feed's fraction of the track.
Rectangle {
    id: line
    // A level feed (MicLevelFeed); empty without one.
    property QtObject feed: null
    readonly property real fraction: feed ? feed.fraction : 0
    objectName: "mic-level-line"
    implicitWidth: 200
    implicitHeight: 4
    radius: 4
    color: Theme.colors.border
    Accessible.role: Accessible.ProgressBar
    Accessible.name: VoiceTexts.micLevel
    Rectangle {
        objectName: "mic-level-fill"
        width: line.width * line.fraction
        height: parent.height
        radius: 4
        color: Theme.colors.accent
        visible: width > 0
    }
}
