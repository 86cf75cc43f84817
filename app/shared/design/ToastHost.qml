import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// Shows the messenger's toast over the bottom of the window: 360 wide at
// the bottom-left corner on a medium window, the full width less 16 on a
// compact one. The toast floats in the window's overlay above every sheet
// and dialog; only the toast itself takes pointer input (a swipe down
// hides it), so clicks around it still reach what lies beneath.
Item {
    id: host
    property var messenger: Toasts
    readonly property bool compact: Design.isCompact(width, height)
    readonly property var margins: Design.toastMargins(width)
    readonly property Item toastItem: toast

    T.Popup {
        id: popup
        parent: host
        visible: host.messenger.showing
        modal: false
        dim: false
        focus: false
        z: 1000
        padding: 0
        closePolicy: T.Popup.NoAutoClose
        x: host.compact ? 8 : host.margins.left
        width: host.compact ? host.width - 16 : host.width - host.margins.left - host.margins.right
        height: label.implicitHeight + 28
        y: host.height - height - (host.compact ? 8 : host.margins.bottom) + drag.offset

        background: Rectangle {
            id: toast
            objectName: host.messenger.key.length > 0 ? host.messenger.key : "toast"
            radius: 8
            color: Theme.colors.surfaceRaised
            border.width: 1
            border.color: Theme.colors.border
            Accessible.role: Accessible.AlertMessage
            Accessible.name: label.text
            ElevationShadow { elevation: 2 }
        }
        contentItem: Item {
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
}
