import QtQuick
import Kavru.Design
import Kavru.Voice

// "Push to talk" while push-to-talk is on; nothing, with no size, while it
// is off.
Item {
    id: caption
    property bool pushToTalk: false
    property alias color: label.color
    property alias horizontalAlignment: label.horizontalAlignment
    readonly property alias text: label.text
    objectName: "push-to-talk-caption"
    visible: pushToTalk
    implicitWidth: visible ? label.implicitWidth : 0
    implicitHeight: visible ? label.implicitHeight : 0
    StyledText {
        id: label
        width: parent.width
        text: VoiceTexts.pushToTalk
        textStyle: "caption"
        color: Theme.colors.textMuted
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
