import QtQuick
import Kavru.Design
import Kavru.Thread

// The label above the first message of a local day: "Today", "Yesterday"
// or the date, in the view's language.
Item {
    id: divider
    objectName: "day-divider"
    required property date day
    readonly property string label: dayLabel.text
    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight + 16

    DayLabel {
        id: dayLabel
        day: divider.day
        language: Theme.language
    }

    Rectangle {
        id: pill
        anchors.centerIn: parent
        implicitWidth: text.implicitWidth + 20
        implicitHeight: text.implicitHeight + 8
        radius: height / 2
        color: Theme.colors.surfaceRaised
        StyledText {
            id: text
            objectName: "day-divider-label"
            anchors.centerIn: parent
            text: divider.label
            textStyle: "caption"
            color: Theme.colors.textMuted
        }
    }
}
