import QtQuick
import Kavru.Calls

// The call strip as the shell's bottom furniture docks it: its holder comes
// with it and goes with it.
Item {
    id: host
    objectName: "call-strip-host"
    property bool atBottomEdge: true
    implicitHeight: strip.implicitHeight
    height: implicitHeight

    CallStripLink { id: link }
    CallStrip {
        id: strip
        width: parent.width
        facade: link.facade
        atBottomEdge: host.atBottomEdge
    }
}
