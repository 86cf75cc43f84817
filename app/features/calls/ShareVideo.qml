import QtQuick
import Kavru.Calls

// One screen share on black: the track fitted inside without cropping or
// mirroring; before it arrives, a black box keeping the share's shape when
// its ratio (width / height) is known.
Item {
    id: video
    property var track: null
    property real ratio: 0
    readonly property bool shaped: track === null && ratio > 0

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: !video.shaped
    }
    VideoPicture {
        anchors.fill: parent
        visible: video.track !== null
        track: video.track
        fit: "contain"
    }
    Rectangle {
        objectName: "share-video-box"
        visible: video.shaped
        anchors.centerIn: parent
        width: video.shaped ? Math.min(video.width, video.height * video.ratio) : 0
        height: video.shaped ? width / video.ratio : 0
        color: "black"
    }
}
