import QtQuick
import Kavru.Design

// The bubble at the head of a thread saying how the room is protected.
Item {
    id: bubble
    property string kind: "directOrGroup"
    property var bots: null
    implicitHeight: box.height + 24
    implicitWidth: 384

    Rectangle {
        id: box
        objectName: bubble.kind === "text" ? "community-thread-bubble" : "thread-signal-bubble"
        y: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(360, bubble.width - 24)
        height: row.implicitHeight + 16
        radius: 8
        color: Theme.colors.surface
        Row {
            id: row
            x: 12
            y: 8
            width: box.width - 24
            spacing: 6
            KIcon {
                y: 1
                name: bubble.kind === "text" ? "public" : "lock"
                size: 14
                color: bubble.kind === "text" ? Theme.colors.textMuted : Theme.colors.success
            }
            StyledText {
                width: parent.width - 20
                text: bubble.kind === "directOrGroup" ? DesignTexts.threadDirectOrGroup : bubble.kind === "secret" ? DesignTexts.threadSecret : DesignTexts.threadCommunity
                textStyle: "caption"
                color: Theme.colors.textMuted
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: bubble.kind === "text"
            cursorShape: bubble.kind === "text" ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: Surfaces.showCommunityRoomSheet(bubble, bubble.bots)
        }
    }
}
