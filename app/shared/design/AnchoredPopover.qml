import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A panel next to its anchor, without a scrim. Closes on Escape (focus back
// to the trigger), on a press outside (the press goes on to what lies
// under; one on the anchor arms the reopen guard), when the focus leaves
// it after having been inside, and when the window's size changes.
T.Popup {
    id: popover
    property Item anchor: null
    property Item trigger: null
    property string alignment: "start"
    property string spokenLabel: ""
    property real panelWidth: 240
    property Component body: null
    property var resultCallback: null
    property var result: undefined
    property bool closing: false
    property bool hadFocus: false
    property rect anchorRect: Qt.rect(0, 0, 0, 0)
    readonly property var placement: Design.popoverPlacement(parent ? parent.width : 0, parent ? parent.height : 0,
                                                             anchorRect, panelWidth, alignment, implicitHeight)
    property Item bodyItem: null

    function finish(value, restoreFocus) {
        if (closing)
            return
        closing = true
        result = value
        if (restoreFocus && trigger && trigger.visible && trigger.enabled)
            trigger.forceActiveFocus(Qt.OtherFocusReason)
        close()
    }

    objectName: "anchored-popover"
    modal: false
    dim: false
    focus: true
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    closePolicy: T.Popup.NoAutoClose
    width: panelWidth
    height: Math.min(implicitHeight, placement.maxHeight)
    x: placement.left
    y: placement.below ? placement.top : anchorRect.y - 4 - height
    transformOrigin: placement.below ? (alignment === "end" ? T.Popup.TopRight : T.Popup.TopLeft)
                                     : (alignment === "end" ? T.Popup.BottomRight : T.Popup.BottomLeft)

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 80; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
        NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: Theme.reducedMotion ? 0 : 80; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.reducedMotion ? 0 : 80 }
        NumberAnimation { property: "scale"; from: 1; to: 0.98; duration: Theme.reducedMotion ? 0 : 80 }
    }

    background: Rectangle {
        objectName: "anchored-popover-panel"
        color: Theme.colors.surfaceRaised
        radius: 8
        border.width: 1
        border.color: Theme.colors.border
        ElevationShadow { elevation: 2 }
    }

    contentItem: FocusScope {
        id: scope
        property var popoverHost: popover
        implicitHeight: popover.bodyItem ? popover.bodyItem.implicitHeight : 0
        focus: true
        clip: true
        Accessible.role: Accessible.Grouping
        Accessible.name: popover.spokenLabel
        Keys.onEscapePressed: popover.finish(undefined, true)
        onActiveFocusChanged: {
            if (activeFocus)
                popover.hadFocus = true
            else if (popover.hadFocus && popover.opened)
                popover.finish(undefined, false)
        }
    }

    OverlayWatch {
        panel: popover.contentItem ? popover.contentItem.parent : null
        anchor: popover.anchor
        active: popover.opened && !popover.closing
        onPressedOutside: (onAnchor) => {
            if (onAnchor)
                Design.popoverClosedByAnchorPress(popover.anchor)
            popover.finish(undefined, false)
        }
        onWindowResized: popover.finish(undefined, true)
    }

    Component.onCompleted: {
        if (!body)
            return
        bodyItem = body.createObject(scope, { width: Qt.binding(() => scope.width), focus: true })
        if (bodyItem && bodyItem.hasOwnProperty("host"))
            bodyItem.host = popover
    }

    onOpened: if (!scope.activeFocus) scope.forceActiveFocus()

    onClosed: {
        closing = true
        const callback = resultCallback
        const value = result
        resultCallback = null
        if (typeof callback === "function")
            callback(value)
        destroy()
    }
}
