import QtQuick
import Kavru.Design
import Kavru.Shell

// Covers the application while the device is locked, except on the call
// screens; what it covers stays mounted. The desktop's source is never
// locked, so the content shows as it is.
Item {
    id: cover
    objectName: "lock-screen-cover"
    property LockScreenCoverFacade facade: null
    default property alias content: holder.data
    Item { id: holder; anchors.fill: parent }
    Rectangle {
        objectName: "lock-screen-cover-curtain"
        anchors.fill: parent
        visible: cover.facade !== null && cover.facade.covered
        color: Theme.colors.canvas
        AppMark { size: 48; anchors.centerIn: parent }
        MouseArea { anchors.fill: parent }
    }
}
