import QtQuick
import Kavru.Design
import Kavru.Voice

// One person of a voice room: the picture, the name chip with its marks,
// and a 2 px accent border while the person speaks.
Item {
    id: tile
    required property var tileData
    property bool compact: false
    objectName: tileData.seatKey
    implicitWidth: 230
    implicitHeight: width * 9 / 16

    Accessible.role: Accessible.StaticText
    Accessible.name: tileData.spoken

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: tile.tileData.picture === "share" ? "black" : Theme.colors.surface
        border.width: 1
        border.color: Theme.colors.border
        clip: true

        UserAvatar {
            visible: tile.tileData.picture === "avatar"
            anchors.centerIn: parent
            userId: tile.tileData.userId
            name: tile.tileData.name
            size: tile.compact ? 24 : 48
        }
        // The share fitted whole, or the camera filling the tile (cut more
        // from the bottom than the top), on black until a frame arrives.
        Rectangle {
            objectName: tile.tileData.seatKey + "-video"
            visible: tile.tileData.picture !== "avatar"
            anchors.fill: parent
            radius: 10
            color: "black"
            VideoTrackItem {
                objectName: tile.tileData.seatKey + "-frame"
                anchors.fill: parent
                readonly property bool share: tile.tileData.picture === "share"
                track: share ? tile.tileData.shareTrack : tile.tileData.cameraTrack
                fit: share ? "contain" : "coverTopBiased"
                mirrored: !share && tile.tileData.mirrored
            }
        }
    }
    Rectangle {
        objectName: tile.tileData.seatKey + "-speaking"
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: tile.tileData.speaking ? Theme.colors.accent : "transparent"
    }

    Rectangle {
        id: chip
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        height: chipRow.implicitHeight + 6
        radius: 6
        color: Design.withAlpha(Theme.colors.canvas, 0.72)
        Accessible.ignored: true
        Row {
            id: chipRow
            anchors.fill: parent
            anchors.leftMargin: 7
            anchors.rightMargin: 7
            anchors.topMargin: 3
            spacing: 6
            readonly property real marksWidth: marks.implicitWidth
            KText {
                objectName: tile.tileData.seatKey + "-name"
                width: Math.min(implicitWidth, chipRow.width - chipRow.marksWidth - (you.visible ? you.width + 6 : 0)
                                - (bot.visible ? bot.width + 6 : 0) - 6)
                text: tile.tileData.name
                font.pixelSize: 12
                font.weight: Font.Medium
                elide: Text.ElideRight
                color: Theme.colors.text
                anchors.verticalCenter: parent.verticalCenter
            }
            BotTag { id: bot; visible: tile.tileData.isBot; anchors.verticalCenter: parent.verticalCenter }
            KText {
                id: you
                visible: tile.tileData.isSelf
                text: VoiceTexts.youChip
                font.pixelSize: 12
                color: Theme.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            id: marks
            anchors.right: parent.right
            anchors.rightMargin: 7
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            LiveBadge { visible: tile.tileData.sharing; anchors.verticalCenter: parent.verticalCenter }
            OccupantMark { kind: "deafen"; visible: tile.tileData.deafened; anchors.verticalCenter: parent.verticalCenter }
            OccupantMark { kind: "micOff"; visible: tile.tileData.muted; anchors.verticalCenter: parent.verticalCenter }
            OccupantMark { kind: "serverMute"; visible: tile.tileData.serverMuted; anchors.verticalCenter: parent.verticalCenter }
            OccupantMark { kind: "mutedForMe"; visible: tile.tileData.mutedForMe; anchors.verticalCenter: parent.verticalCenter }
            SpeakingBars {
                objectName: tile.tileData.seatKey + "-bars"
                visible: tile.tileData.speaking
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
