import QtQuick
import Kavru.Design
import Kavru.Voice

// A microphone control with the push-to-talk caption beside it (left) or
// above it (centred, or the full width when stretched) while push-to-talk
// is on; exactly the control while it is off.
Item {
    id: mute
    default property alias content: holder.data
    property bool beside: true
    property bool stretch: false
    // False leaves the control undecorated.
    property bool active: true
    // Push-to-talk is on (the bar's screen tells).
    property bool pushToTalk: false
    readonly property bool captioned: active && pushToTalk
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    readonly property real childWidth: child ? child.width : 0
    readonly property real childHeight: child ? child.height : 0

    implicitWidth: !captioned ? childWidth : beside ? caption.implicitWidth + 6 + childWidth
                                                    : Math.max(caption.implicitWidth, childWidth)
    implicitHeight: !captioned ? childHeight : beside ? Math.max(caption.implicitHeight, childHeight)
                                                      : caption.implicitHeight + 4 + childHeight

    PushToTalkCaption {
        id: caption
        objectName: mute.active ? "push-to-talk-caption" : ""
        pushToTalk: mute.captioned
        x: mute.beside ? 0 : mute.stretch ? 0 : (mute.width - width) / 2
        y: mute.beside ? (mute.height - height) / 2 : 0
        width: mute.beside || !mute.stretch ? implicitWidth : mute.width
        height: implicitHeight
        horizontalAlignment: Text.AlignHCenter
    }
    Item {
        id: holder
        x: !mute.captioned ? 0 : mute.beside ? caption.implicitWidth + 6 : mute.stretch ? 0 : (mute.width - mute.childWidth) / 2
        y: !mute.captioned || mute.beside ? (mute.height - mute.childHeight) / 2 : caption.implicitHeight + 4
        width: mute.childWidth
        height: mute.childHeight
    }
}
