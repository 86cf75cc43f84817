import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Voice

// Docks the call strip and the voice bar at the bottom of the window over
// the routed screens, and raises the bottom padding the routes see
// (`clearedPadding`) to their height one frame later. Nothing docks on the
// call screens, and on the shell at the compact size (its tab bar shows
// them).
Item {
    id: host
    objectName: "voice-bar-host"
    required property VoiceBarHostFacade facade
    // The strips themselves (the voice and call screens' views).
    property Component callStrip: null
    property Component voiceBar: Component { VoiceBarDock { screen: host.facade.voiceBar } }
    // The system's bottom padding and an on-screen keyboard's inset.
    property real bottomPadding: 0
    property real keyboardInset: 0
    default property alias content: holder.data

    readonly property bool compact: Design.isCompact(width, height)
    readonly property bool showsCallStrip: callStrip !== null && facade.callUp && facade.docksCallStrip(compact)
                                          
    readonly property bool showsVoiceBar: voiceBar !== null && facade.voiceBarUp && facade.docksVoiceBar(compact)
                                         
    // The last measured height of the docked strips.
    property real furnitureHeight: 0
    readonly property real clearedPadding: facade.clearedPadding(bottomPadding, furnitureHeight, keyboardInset)

    Item { id: holder; anchors.fill: parent }

    Column {
        id: docked
        objectName: "voice-bar-host-docked"
        width: parent.width
        anchors.bottom: parent.bottom
        Loader {
            objectName: "voice-bar-host-call-strip"
            width: parent.width
            height: item ? item.height : 0
            active: host.showsCallStrip
            sourceComponent: host.callStrip
        }
        Loader {
            objectName: "voice-bar-host-voice-bar"
            width: parent.width
            height: item ? item.height : 0
            active: host.showsVoiceBar
            sourceComponent: host.voiceBar
        }
        // Heights are published after the frame, never during layout.
        onHeightChanged: {
            const measured = height
            Qt.callLater(function () { host.furnitureHeight = measured })
        }
    }
}
