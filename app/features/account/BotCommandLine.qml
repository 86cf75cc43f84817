import QtQuick
import Kavru.Design

// One line of a bot's commands: "/" and its name, then its description.
Row {
    id: line
    property string command: ""
    property string description: ""
    spacing: 8
    StyledText {
        textStyle: "bodyDense"
        weight: 600
        text: "/" + line.command
    }
    StyledText {
        width: line.width - x
        textStyle: "bodyDense"
        color: Theme.colors.textMuted
        elide: Text.ElideRight
        text: line.description
    }
}
