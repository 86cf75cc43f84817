import QtQuick
import Kavru.Design

// Shows the messenger's toast over the bottom of the window: 360 wide at
// the bottom-left corner on a medium window, the full width less 16 on a
// compact one. Put one over the page, and one over a sheet's content
// (ToastsAbove) so toasts show above it too. It takes no pointer input
// beyond the toast itself.
Item {
    id: host
    property var messenger: Toasts
    readonly property bool compact: Design.isCompact(width, height)
    readonly property var margins: Design.toastMargins(width)
    z: 1000

    Rectangle {
        id: toast
        objectName: host.messenger.key.length > 0 ? host.messenger.key : "toast"
        visible: host.messenger.showing
        x: host.compact ? 8 : host.margins.left
        width: host.compact ? host.width - 16 : host.width - host.margins.left - host.margins.right
        height: label.implicitHeight + 28
        y: host.height - height - (host.compact ? 8 : host.margins.bottom) + drag.offset
        radius: 8
        color: Theme.colors.surfaceRaised
        border.width: 1
        border.color: Theme.colors.border
        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text

        StyledText {
            id: label
            objectName: "toast-text"
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            text: host.messenger.text
            textStyle: "bodyDense"
            wrapMode: Text.Wrap
        }
        DragHandler {
            id: drag
            property real offset: active ? Math.max(0, translation.y) : 0
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 24) host.messenger.hideCurrent()
        }
    }
}
