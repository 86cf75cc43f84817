import QtQuick
import Kavru.Design
import Kavru.Voice

// "Push to talk" while push-to-talk is on; nothing, with no size, while it
// is off.
StyledText {
    id: caption
    property bool pushToTalk: PushToTalk.on
    objectName: "push-to-talk-caption"
    visible: pushToTalk
    width: visible ? implicitWidth : 0
    height: visible ? implicitHeight : 0
    text: VoiceTexts.pushToTalk
    textStyle: "caption"
    color: Theme.colors.textMuted
    elide: Text.ElideRight
    maximumLineCount: 1
}
