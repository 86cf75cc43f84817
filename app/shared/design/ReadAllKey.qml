import QtQuick
import Kavru.Design

// The legend of the eye.
Row {
    spacing: 4
    KIcon { name: "visibility"; size: 13; color: Theme.colors.warning; anchors.verticalCenter: parent.verticalCenter }
    StyledText {
        text: Texts.pick("Reads all messages", "Tüm mesajları okur")
        textStyle: "caption"
        color: Theme.colors.warning
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
    }
}
