import QtQuick
import Kavru.Voice

// The voice bar as the window's bottom furniture docks it: its screen comes
// with it and goes with it.
Item {
    id: dock
    objectName: "voice-bar-dock"
    property bool padsBottom: false
    property real bottomInset: 0
    implicitHeight: bar.implicitHeight
    height: implicitHeight

    VoiceBarLink { id: link }
    VoiceBar {
        id: bar
        width: parent.width
        screen: link.screen
        placement: "strip"
        padsBottom: dock.padsBottom
        bottomInset: dock.bottomInset
    }
}
