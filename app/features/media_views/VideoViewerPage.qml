import QtQuick
import Kavru.Design
import Kavru.MediaViews

// A video full window on black: the one local file in the confined
// player, with play, pause and seeking; a plain line when it can't be
// played here (the file actions stay).
FocusScope {
    id: page
    objectName: "video-viewer"
    required property VideoViewerFacade facade
    property var route: ({})
    focus: true

    function dismiss() {
        if (closing.running) return
        closing.start()
    }

    opacity: 0
    Component.onCompleted: {
        opening.start()
        page.facade.start()
    }
    NumberAnimation {
        id: opening
        target: page; property: "opacity"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
    }
    NumberAnimation {
        id: closing
        target: page; property: "opacity"; to: 0; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
        onFinished: page.facade.close()
    }

    Keys.onEscapePressed: page.dismiss()
    Keys.onSpacePressed: page.facade.togglePause()

    Rectangle { anchors.fill: parent; color: "black" }

    MediaViewerBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: page.facade.name
        black: true
        viewer: page.facade
        onLeadingClicked: page.dismiss()
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        VideoSurface {
            id: surface
            objectName: "video-viewer-surface"
            visible: page.facade.hasPlayer
            anchors.fill: parent
            player: page.facade.hasPlayer ? page.facade : null

            MouseArea {
                anchors.fill: parent
                onClicked: page.facade.togglePause()
            }

            // The player's controls: play or pause, and the position.
            Rectangle {
                id: controls
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 48
                color: Qt.rgba(0, 0, 0, 0.55)

                KButton {
                    id: playButton
                    objectName: "video-viewer-play"
                    kind: "icon"
                    iconName: page.facade.paused ? "play_arrow" : "pause"
                    foreground: "white"
                    hoverLabel: page.facade.paused ? MediaViewsTexts.play : MediaViewsTexts.pause
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.facade.togglePause()
                }

                Item {
                    id: track
                    objectName: "video-viewer-seek"
                    anchors.left: playButton.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    height: 20
                    Accessible.role: Accessible.Slider
                    Accessible.name: MediaViewsTexts.seek
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.3)
                        Rectangle {
                            height: parent.height
                            radius: 2
                            color: "white"
                            width: page.facade.duration > 0
                                   ? parent.width * Math.min(1, page.facade.position / page.facade.duration) : 0
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: (mouse) => {
                            if (page.facade.duration > 0)
                                page.facade.seek(page.facade.duration * mouse.x / width)
                        }
                    }
                }
            }
        }

        KText {
            objectName: "video-viewer-unplayable"
            visible: page.facade.unplayable
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 480)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: MediaViewsTexts.unplayable
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFamily
            font.pixelSize: 15
        }
    }
}
