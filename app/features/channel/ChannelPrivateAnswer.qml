import QtQuick
import Kavru.Design
import Kavru.Channel

// The frame of a bot's answer that only the user sees: a box with a thin
// border and rounded corners, set in from the rows around it, whose top
// line is the eye and the note with "Dismiss". The answer itself is drawn
// by the row below the line.
Item {
    id: frame
    objectName: "channel-private-answer"
    property real sidePadding: 12
    property var dismiss: null
    // Where the answer starts below the line.
    readonly property real lineHeight: noteLine.height + 6

    Rectangle {
        objectName: "channel-private-answer-box"
        x: 8
        y: 6
        width: frame.width - 16
        height: frame.height - 12
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Theme.colors.border
    }

    Row {
        id: noteLine
        // The layout's side inset: 24 wide, 16 otherwise.
        x: Math.max(frame.sidePadding, 16)
        y: 10
        spacing: 6
        KIcon {
            name: "visibility"
            size: 14
            color: Theme.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        OnlyYouNote {
            dismiss: frame.dismiss
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
