import QtQuick
import Kavru.Voice

// The voice bar where the compact shell's tab bar places it, drawn over the
// voice bar's fakes (the shell's fake hands the strip a plain facade).
Item {
    required property QtObject screen
    implicitHeight: dock.implicitHeight
    height: implicitHeight

    VoiceBarDock {
        id: dock
        width: parent.width
        screen: VoiceBarTest.makeBar("in")
    }
}
