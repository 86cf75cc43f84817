import QtQuick
import Kavru.Design
import Kavru.Calls

// A promoted picture, large: its frame (the share's shape, or 16:9 for a
// camera), then its caption with the sound control and Stop, and the let-go
// and full-screen actions, on one line from 480 wide, stacked below.
// `tile` is {own, screenShare, ratio (0 when unknown), name, label}.
Item {
    id: stage
    objectName: "share-stage"
    property var tile: ({})
    // The picture's view, kept alive by the room; none leaves an empty box.
    property Item picture: null
    property var letGoAction: null
    property var fullScreenAction: null
    // Only for the own screen share.
    property var stopAction: null
    property ShareSoundVolumeFacade soundControl: null
    property real maximumHeight: 0
    property bool compact: false

    readonly property bool ownShare: !!tile.own && !!tile.screenShare
    readonly property bool oneLine: StageWords.oneLine(width)
    readonly property real targetRatio: tile.screenShare ? (tile.ratio > 0 ? tile.ratio : 0) : 16 / 9
    readonly property real buttonHeight: compact ? 44 : 28
    property real shownRatio: targetRatio
    Behavior on shownRatio {
        enabled: stage.shownRatio > 0 && stage.targetRatio > 0 && !Theme.reducedMotion
        NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
    }

    Accessible.role: Accessible.Grouping
    Accessible.name: StageWords.revision, StageWords.stageLabel(tile)

    onPictureChanged: if (picture) {
        picture.parent = frame
        picture.anchors.fill = frame
    }

    Item {
        id: area
        width: parent.width
        height: Math.max(0, parent.height - captionArea.height - 6)
        readonly property real boundHeight: stage.maximumHeight > 0 ? Math.min(height, stage.maximumHeight) : height

        Rectangle {
            id: frame
            objectName: "share-stage-frame"
            anchors.centerIn: parent
            width: stage.shownRatio > 0 ? Math.min(area.width, area.boundHeight * stage.shownRatio) : area.width
            height: stage.shownRatio > 0 ? width / stage.shownRatio : area.boundHeight
            radius: 10
            clip: true
            color: "black"
            border.width: stage.ownShare ? 2 : 1
            border.color: stage.ownShare ? Theme.colors.accent : Theme.colors.border
            TapHandler {
                enabled: stage.compact
                onTapped: if (typeof stage.fullScreenAction === "function") stage.fullScreenAction()
            }
        }
    }

    Item {
        id: captionArea
        // 6 below the frame.
        y: frame.y + frame.height + 6
        width: parent.width
        height: stage.oneLine ? Math.max(captionRow.implicitHeight, actions.height)
                              : captionRow.implicitHeight + 4 + actions.height

        Row {
            id: captionRow
            objectName: "share-stage-caption-row"
            width: stage.oneLine ? parent.width - actions.lineWidth - 6 : parent.width
            spacing: 6
            KIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: stage.tile.screenShare ? "screen_share" : "videocam"
                size: 16
                color: stage.ownShare ? Theme.colors.accent : Theme.colors.textMuted
            }
            StyledText {
                objectName: "share-stage-caption"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, captionRow.width - x - extras.implicitWidth - (extras.visible ? 6 : 0))
                text: StageWords.revision, StageWords.caption(stage.tile)
                weight: 500
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.ignored: true
            }
            Row {
                id: extras
                anchors.verticalCenter: parent.verticalCenter
                visible: sound.visible || stop.visible
                spacing: 6
                Loader {
                    id: sound
                    anchors.verticalCenter: parent.verticalCenter
                    visible: stage.soundControl !== null
                    active: visible
                    sourceComponent: ShareSoundVolume {
                        facade: stage.soundControl
                        largeTargets: stage.compact
                    }
                }
                KButton {
                    id: stop
                    objectName: "share-stage-stop"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: typeof stage.stopAction === "function"
                    kind: "text"
                    foreground: Theme.colors.danger
                    minHeight: stage.buttonHeight
                    text: CallsTexts.stop
                    onClicked: stage.stopAction()
                }
            }
        }

        Flow {
            id: actions
            objectName: "share-stage-actions"
            x: stage.oneLine ? parent.width - width : 0
            y: stage.oneLine ? 0 : captionRow.implicitHeight + 4
            readonly property real lineWidth: letGo.implicitWidth + 4 + fullScreen.implicitWidth
            width: stage.oneLine ? lineWidth : parent.width
            layoutDirection: stage.oneLine ? Qt.LeftToRight : Qt.RightToLeft
            spacing: 4
            KButton {
                id: letGo
                objectName: "share-stage-let-go"
                kind: "text"
                iconName: "close"
                foreground: Theme.colors.textMuted
                minHeight: stage.buttonHeight
                text: StageWords.revision, StageWords.letGoLabel(stage.tile)
                onClicked: if (typeof stage.letGoAction === "function") stage.letGoAction()
            }
            KButton {
                id: fullScreen
                objectName: "share-stage-full-screen"
                kind: "text"
                iconName: "fullscreen"
                foreground: Theme.colors.textMuted
                minHeight: stage.buttonHeight
                text: CallsTexts.fullScreen
                onClicked: if (typeof stage.fullScreenAction === "function") stage.fullScreenAction()
            }
        }
    }
}
