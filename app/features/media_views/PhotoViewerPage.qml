import QtQuick
import Kavru.Design
import Kavru.MediaViews

// A photo full window: fitted, zoom up to ×8 and pan, Escape or the back
// button closes it, and on a touch screen a single-finger drag down
// dismisses it (past 120 px, or released faster than 700 px/s).
FocusScope {
    id: page
    objectName: "photo-viewer"
    required property PhotoViewerFacade facade
    property var route: ({})
    // Decoding off the UI thread; a still picture (the gallery) turns it off.
    property bool decodesInBackground: true
    focus: true

    readonly property real shortSide: Math.max(1, Math.min(width, height))
    readonly property real fade: drag.fade(shortSide)
    property real zoom: 1
    readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    function dismiss() {
        if (closing.running) return
        closing.start()
    }

    DragDismiss { id: drag }

    opacity: 0
    Component.onCompleted: opening.start()
    NumberAnimation {
        id: opening
        target: page; property: "opacity"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
    }
    NumberAnimation {
        id: closing
        target: page; property: "opacity"; to: 0; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
        onFinished: page.facade.close()
    }

    Keys.onEscapePressed: page.dismiss()

    Rectangle {
        objectName: "photo-viewer-background"
        anchors.fill: parent
        color: Qt.rgba(Theme.colors.canvas.r, Theme.colors.canvas.g, Theme.colors.canvas.b, page.fade)
    }

    Item {
        id: area
        objectName: "photo-viewer-area"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true

        // The photo's box: at the known ratio when there is one.
        Item {
            id: frame
            readonly property real fitW: page.facade.aspectRatio > 0
                                         ? Math.min(area.width, area.height * page.facade.aspectRatio) : area.width
            readonly property real fitH: page.facade.aspectRatio > 0
                                         ? Math.min(area.height, area.width / page.facade.aspectRatio) : area.height
            width: fitW
            height: fitH
            x: (area.width - width) / 2 + panX + drag.offsetX
            y: (area.height - height) / 2 + panY + drag.offsetY
            scale: page.zoom
            property real panX: 0
            property real panY: 0

            Behavior on x { enabled: !drag.dragging && !panning.active; NumberAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] } }
            Behavior on y { enabled: !drag.dragging && !panning.active; NumberAnimation { duration: Theme.reducedMotion ? 0 : 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] } }

            Image {
                id: photo
                objectName: "photo-viewer-image"
                anchors.fill: parent
                source: page.facade.fileUrl
                asynchronous: page.decodesInBackground
                autoTransform: true
                fillMode: Image.PreserveAspectFit
                // Decoded at the window's size in device pixels at most.
                sourceSize.width: Math.min(4096, Math.max(1, Math.ceil(page.width * page.ratio)))
                sourceSize.height: Math.min(4096, Math.max(1, Math.ceil(page.height * page.ratio)))
                visible: status !== Image.Error
                Accessible.role: Accessible.Graphic
                Accessible.name: page.facade.name
            }
        }

        Column {
            objectName: "photo-viewer-unreadable"
            visible: photo.status === Image.Error
            anchors.centerIn: parent
            spacing: 8
            KIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "broken_image"; size: 48 }
            KText {
                text: MediaViewsTexts.unreadablePhoto
                color: Theme.colors.textMuted
                font.family: Theme.bodyFamily
                font.pixelSize: 15
            }
        }

        WheelHandler {
            objectName: "photo-viewer-wheel"
            onWheel: (event) => {
                const step = event.angleDelta.y / 120
                page.zoom = drag.clampedZoom(page.zoom * Math.pow(1.25, step))
                if (page.zoom <= 1) { frame.panX = 0; frame.panY = 0 }
            }
        }

        PinchHandler {
            target: null
            property real startZoom: 1
            onActiveChanged: if (active) startZoom = page.zoom
            onActiveScaleChanged: page.zoom = drag.clampedZoom(startZoom * activeScale)
        }

        DragHandler {
            id: panning
            objectName: "photo-viewer-drag"
            target: null
            maximumPointCount: 2
            property point last: Qt.point(0, 0)
            onActiveChanged: {
                if (active) {
                    last = centroid.scenePosition
                    const touch = centroid.device.type === PointerDevice.TouchScreen
                    drag.begin(centroid.pointCount !== undefined ? Math.max(1, centroid.pointCount) : 1,
                               touch, page.zoom)
                } else if (drag.dragging) {
                    if (drag.end(centroid.velocity.y)) page.dismiss()
                }
            }
            onCentroidChanged: {
                if (!active) return
                const dx = centroid.scenePosition.x - last.x
                const dy = centroid.scenePosition.y - last.y
                last = centroid.scenePosition
                if (drag.dragging) {
                    drag.move(dy, centroid.pointCount !== undefined ? centroid.pointCount : 1)
                } else if (page.zoom > 1) {
                    frame.panX += dx
                    frame.panY += dy
                }
            }
        }
    }

    MediaViewerBar {
        id: bar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        title: page.facade.name
        black: false
        viewer: page.facade
        opacity: page.fade
        onLeadingClicked: page.dismiss()
    }
}
