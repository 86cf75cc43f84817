import QtQuick
import Kavru.Design
import Kavru.Thread

// A downloaded file that cannot be shown: it failed to decrypt, to verify
// or to decode.
Rectangle {
    id: tile
    color: Theme.colors.surfaceRaised
    implicitWidth: 240
    implicitHeight: 160
    Row {
        anchors.centerIn: parent
        spacing: 6
        KIcon { name: "warning"; size: 16; color: Theme.colors.danger; anchors.verticalCenter: parent.verticalCenter }
        KText {
            text: ThreadTexts.fileUnreadable
            font.pixelSize: 13
            font.italic: true
            color: Theme.colors.danger
            elide: Text.ElideRight
            width: Math.min(implicitWidth, tile.width - 24 - 22)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
