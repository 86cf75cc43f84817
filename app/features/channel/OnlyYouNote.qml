import QtQuick
import Kavru.Design
import Kavru.Channel

// "Only you can see this", and with a dismiss action " · " and a compact
// "Dismiss" button that calls it.
Row {
    id: note
    objectName: "only-you-note"
    // A function, or null: without one the note offers no dismissal.
    property var dismiss: null
    spacing: 0

    StyledText {
        objectName: "only-you-text"
        text: ChannelTexts.onlyYou
        textStyle: "small"
        color: Theme.colors.textMuted
        anchors.verticalCenter: parent.verticalCenter
    }
    StyledText {
        visible: typeof note.dismiss === "function"
        text: " · "
        textStyle: "small"
        color: Theme.colors.textMuted
        anchors.verticalCenter: parent.verticalCenter
    }
    KButton {
        objectName: "command-dismiss"
        visible: typeof note.dismiss === "function"
        kind: "text"
        labelStyle: "small"
        minHeight: 24
        leftPadding: 4
        rightPadding: 4
        text: ChannelTexts.dismiss
        anchors.verticalCenter: parent.verticalCenter
        onClicked: note.dismiss()
    }
}
