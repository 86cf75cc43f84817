import QtQuick
import Kavru.Voice

// The voice bar as the window's bottom furniture docks it, over the screen
// its host was made with.
Item {
    id: dock
    objectName: "voice-bar-dock"
    required property VoiceBarScreen screen
    property bool padsBottom: false
    property real bottomInset: 0
    implicitHeight: bar.implicitHeight
    height: implicitHeight

    VoiceBar {
        id: bar
        width: parent.width
        screen: dock.screen
        placement: "strip"
        padsBottom: dock.padsBottom
        bottomInset: dock.bottomInset
    }
}
