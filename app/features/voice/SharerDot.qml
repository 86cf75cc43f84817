import QtQuick
import Kavru.Design
import Kavru.Voice

// The small round sharing mark, in the live red, announced with its label.
Rectangle {
    property string label: VoiceTexts.sharingDot
    objectName: "sharer-dot"
    width: 8
    height: 8
    radius: 4
    color: Theme.colors.danger
    Accessible.role: Accessible.StaticText
    Accessible.name: label
}
