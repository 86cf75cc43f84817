import QtQuick
import Kavru.Calls

// Where a video track is drawn: its newest frame on black, fitted
// "contain" (whole, centred) or "coverTopBiased" (filling the box, cut more
// from the bottom than from the top), mirrored when asked.
Rectangle {
    id: picture
    property var track: null
    property string fit: "contain"
    property bool mirrored: false
    readonly property bool hasFrame: frame.hasFrame
    color: "black"

    VideoTrackItem {
        id: frame
        objectName: "video-picture-frame"
        anchors.fill: parent
        track: picture.track
        fit: picture.fit
        mirrored: picture.mirrored
    }
}
