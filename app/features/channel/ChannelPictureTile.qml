import QtQuick
import Kavru.Design
import Kavru.Thread
import Kavru.Channel

// The picture of a channel message: its blurred placeholder until the
// picture is on this device, then the picture; over it the one control
// that applies (the upload's ring with its cancel, the download's
// progress, a retry, the download itself) or the marks of a picture that
// is gone or cannot be read. A picture is only downloaded when the user
// asks for it.
Item {
    id: tile
    objectName: "channel-picture"
    // The row's "picture" fields.
    required property var picture
    signal download()
    signal retry()
    signal cancelUpload()
    signal open()

    readonly property string overlay: picture.overlay || ""
    readonly property bool hasFile: (picture.file || "").length > 0

    width: picture.width
    height: picture.height

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.colors.surfaceRaised
        clip: true

        RoundedPicture {
            id: photo
            objectName: "channel-photo"
            anchors.fill: parent
            radius: 12
            cover: true
            visible: tile.hasFile && tile.overlay !== "unreadable" && !failed
            path: tile.picture.file || ""
        }
        BlurHashView {
            objectName: "channel-blurhash"
            anchors.fill: parent
            visible: !photo.visible
            hash: tile.picture.blurhash || ""
            radius: 12
        }
    }

    // Taps: a retry, a download, or opening the stored picture.
    MouseArea {
        anchors.fill: parent
        enabled: tile.overlay === "retry" || tile.overlay === "download" || tile.overlay === "downloadRetry"
                 || (tile.overlay === "" && photo.visible)
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (tile.overlay === "retry")
                tile.retry()
            else if (tile.overlay === "")
                tile.open()
            else
                tile.download()
        }
    }

    Component {
        id: puck
        Rectangle { width: 48; height: 48; radius: 24; color: Qt.rgba(0, 0, 0, 0.45) }
    }

    Item {
        objectName: "channel-photo-unreadable"
        anchors.centerIn: parent
        visible: tile.overlay === "unreadable" || (tile.hasFile && photo.failed)
        width: 48; height: 48
        Loader { sourceComponent: puck }
        KIcon { anchors.centerIn: parent; name: "warning"; size: 24; color: "white" }
    }
    Item {
        objectName: "channel-photo-uploading"
        anchors.centerIn: parent
        visible: tile.overlay === "uploading"
        width: 48; height: 48
        Loader { sourceComponent: puck }
        ProgressRing { anchors.fill: parent; anchors.margins: 2; indeterminate: true }
        KIcon {
            objectName: "channel-photo-cancel-upload"
            visible: tile.picture.cancellable === true
            anchors.centerIn: parent
            name: "close"
            size: 20
            color: "white"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -14
                enabled: parent.visible
                cursorShape: Qt.PointingHandCursor
                onClicked: tile.cancelUpload()
            }
        }
    }
    Item {
        objectName: "channel-photo-downloading"
        anchors.centerIn: parent
        visible: tile.overlay === "downloading"
        width: 48; height: 48
        Loader { sourceComponent: puck }
        ProgressRing { anchors.fill: parent; anchors.margins: 2; value: tile.picture.progress || 0 }
    }
    Rectangle {
        objectName: "channel-photo-retry"
        anchors.centerIn: parent
        visible: tile.overlay === "retry"
        width: 48; height: 48; radius: 24
        color: Theme.colors.accent
        KIcon { anchors.centerIn: parent; name: "refresh"; size: 24; color: Theme.colors.onAccent }
    }
    NoLongerAvailable {
        objectName: "channel-photo-unavailable"
        anchors.centerIn: parent
        visible: tile.overlay === "unavailable"
    }
    Item {
        objectName: tile.overlay === "downloadRetry" ? "channel-photo-download-retry" : "channel-photo-download"
        anchors.centerIn: parent
        visible: tile.overlay === "download" || tile.overlay === "downloadRetry"
        width: 48; height: 48
        Loader { sourceComponent: puck }
        KIcon {
            anchors.centerIn: parent
            name: tile.overlay === "downloadRetry" ? "refresh" : "download"
            size: 24
            color: "white"
        }
    }
}
