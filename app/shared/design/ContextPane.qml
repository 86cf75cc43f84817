import QtQuick
import Kavru.Design

// The 240-px side pane of a workspace, docked (a column of its own) or
// floating over the content's right edge with a shadow. It slides in from
// the right once (180 ms; at once with reduced motion), takes the focus,
// closes on Escape while floating, and on closing gives the focus back to
// the active header button that opened it.
FocusScope {
    id: pane
    property bool docked: true
    property var closeAction: null
    default property alias content: holder.data
    // The header button to give the focus back to (an active HeaderAction).
    property Item returnFocusTo: null
    property real slide: Theme.reducedMotion ? 0 : width

    readonly property bool isContextPane: true
    objectName: "context-pane"
    width: 240
    clip: true
    focus: true

    function close() {
        if (returnFocusTo && returnFocusTo.visible && returnFocusTo.enabled)
            returnFocusTo.forceActiveFocus(Qt.OtherFocusReason)
        if (typeof closeAction === "function")
            closeAction()
    }

    Keys.onEscapePressed: (event) => {
        if (!pane.docked) {
            pane.close()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Component.onCompleted: {
        forceActiveFocus()
        slideIn.start()
    }
    NumberAnimation {
        id: slideIn
        target: pane
        property: "slide"
        to: 0
        duration: Theme.reducedMotion ? 0 : 180
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.2, 1, 1, 1]
    }

    Item {
        id: body
        width: pane.width
        height: pane.height
        x: pane.slide
        // Floating: the mid shadow (its outline ring in the dark palette).
        Repeater {
            model: pane.docked ? [] : Theme.colors.shadowMid
            Rectangle {
                required property var modelData
                x: modelData.dx - modelData.spread - modelData.blur / 2
                y: modelData.dy - modelData.spread - modelData.blur / 2
                width: body.width + 2 * modelData.spread + modelData.blur
                height: body.height + 2 * modelData.spread + modelData.blur
                color: "transparent"
                border.width: Math.max(1, modelData.blur / 2 + modelData.spread)
                border.color: modelData.color
                radius: modelData.blur / 2
                opacity: modelData.blur > 0 ? 0.6 : 1
            }
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.canvas
        }
        Rectangle {
            width: 1
            height: parent.height
            color: Theme.colors.border
        }
        Item {
            id: holder
            x: 1
            width: parent.width - 1
            height: parent.height
        }
    }
}
