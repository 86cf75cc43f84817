import QtQuick
import QtQuick.Templates as T
import Kavru.Design

// A modal surface in the design's style: the scrim, a 120 ms fade and grow
// from 0.98 (none with reduced motion), Escape and a click on the scrim
// close it when `barrierDismissible`. `finish(result)` closes it with a
// result; `resultCallback(result)` runs once, after the surface has gone.
T.Popup {
    id: dialog
    property bool barrierDismissible: true
    property string barrierLabel: DesignTexts.dismissSurface
    property var resultCallback: null
    property var result: undefined
    property bool finished: false
    property Component body: null
    property var bodyProperties: ({})
    property real panelWidth: 420
    property real panelRadius: 14
    property bool panelBorder: true
    property string panelName: "design-dialog"
    // Content taller than the panel scrolls inside it; without this the
    // content handles its own height.
    property bool scrollable: false
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0

    function finish(value) {
        if (finished)
            return
        finished = true
        result = value
        close()
    }

    modal: true
    focus: true
    dim: true
    closePolicy: barrierDismissible ? (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside) : T.Popup.NoAutoClose
    x: Math.round((windowWidth - width) / 2)
    y: Math.round((windowHeight - height) / 2)
    width: Math.min(panelWidth, Math.max(0, windowWidth - 48))
    height: Math.min(implicitHeight, windowHeight - 48)
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    T.Overlay.modal: Rectangle {
        color: Theme.colors.scrim
        Accessible.role: Accessible.Button
        Accessible.name: dialog.barrierLabel
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
        NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.2, 1, 1, 1] }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.reducedMotion ? 0 : 120 }
        NumberAnimation { property: "scale"; from: 1; to: 0.98; duration: Theme.reducedMotion ? 0 : 120 }
    }

    background: Rectangle {
        objectName: dialog.panelName
        color: Theme.colors.surfaceRaised
        radius: dialog.panelRadius
        border.width: dialog.panelBorder ? 1 : 0
        border.color: Theme.colors.border
    }

    property Item bodyItem: null

    contentItem: FocusScope {
        id: scope
        // Lets closePopover find this surface from inside the content.
        property var popoverHost: dialog
        implicitHeight: dialog.bodyItem ? dialog.bodyItem.implicitHeight : 0
        implicitWidth: dialog.bodyItem ? dialog.bodyItem.implicitWidth : 0
        focus: true
        Flickable {
            id: scroller
            objectName: dialog.panelName + "-scroll"
            visible: dialog.scrollable
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: dialog.bodyItem ? dialog.bodyItem.implicitHeight : 0
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            T.ScrollBar.vertical: DesignScrollBar {}
        }
    }

    Component.onCompleted: {
        if (!body)
            return
        const properties = Object.assign({}, bodyProperties)
        properties.width = Qt.binding(() => scope.width)
        properties.focus = true
        bodyItem = body.createObject(scrollable ? scroller.contentItem : scope, properties)
        if (bodyItem && bodyItem.hasOwnProperty("host"))
            bodyItem.host = dialog
    }

    onClosed: {
        finished = true
        const callback = resultCallback
        const value = result
        resultCallback = null
        if (typeof callback === "function")
            callback(value)
        destroy()
    }
}
