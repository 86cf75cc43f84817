import QtQuick
import Kavru.Shell

// Keeps the incoming-call observer informed of the first frame: a call
// already ringing when the window appears gets its screen then. Shows its
// content unchanged.
Item {
    id: host
    objectName: "incoming-call-observer"
    // Null while no call engine is registered.
    property IncomingCallObserver observer: null
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
    Component.onCompleted: Qt.callLater(function () { if (host.observer) host.observer.shown() })
}
