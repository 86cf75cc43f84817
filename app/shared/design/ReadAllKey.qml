import QtQuick
import Kavru.Design

// The legend of the eye.
Row {
    spacing: 4
    KIcon { name: "visibility"; size: 13; color: Theme.colors.warning; anchors.verticalCenter: parent.verticalCenter }
    StyledText {
        text: DesignTexts.readsAllMessages
        textStyle: "caption"
        color: Theme.colors.warning
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
    }
}
