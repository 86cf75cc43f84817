import QtQuick

// Where a video track is drawn. It stands in for the media room's video
// item until that item is built: the same inputs (the track, the fit
// "contain" or "coverTopBiased", mirroring), drawn as black.
Rectangle {
    property var track: null
    property string fit: "contain"
    property bool mirrored: false
    color: "black"
}
