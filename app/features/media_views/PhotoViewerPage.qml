import QtQuick
import Kavru.Design
import Kavru.MediaViews
import Kavru.Thread

// A photo full window: fitted, zoom up to ×8 and pan, Escape or the back
// button closes it, and on a touch screen a single-finger drag down
// dismisses it (past 120 px, or released faster than 700 px/s). A photo of
// known ratio flies in from its tile (the PhotoHero showing the same file)
// and back to it when the viewer closes, on the design clock.
FocusScope {
    id: page
    objectName: "photo-viewer"
    required property PhotoViewerFacade facade
    property var route: ({})
    // The conversation stays visible behind the viewer while its ground fades.
    readonly property bool seeThrough: true
    // Decoding off the UI thread; a still picture (the gallery) turns it off.
    property bool decodesInBackground: true
    focus: true

    readonly property real shortSide: Math.max(1, Math.min(width, height))
    readonly property real fade: drag.fade(shortSide)
    property real zoom: 1
    readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    // The page's own parts fade in and out; the flying photo does not.
    property real shown: 0
    // Flying back to the tile: the viewer closes when the photo lands.
    property bool returning: false

    function dismiss() {
        if (closing.running || returning) return
        const hero = page.heroSource()
        closing.start()
        if (hero) {
            returning = true
            PhotoHeroes.flying = page.facade.path
            flight.fly(frame.mapToItem(page, 0, 0, frame.width, frame.height), 0,
                       hero.mapToItem(page, 0, 0, hero.width, hero.height), hero.radius)
        }
    }

    // The tile's photo to fly from or to: only for a photo of known ratio.
    function heroSource() {
        if (page.facade.aspectRatio <= 0 || Theme.reducedMotion) return null
        return PhotoHeroes.find(page.facade.path)
    }
    // Where the photo rests in the viewer, in the page's coordinates.
    function restingRect() {
        return area.mapToItem(page, (area.width - frame.fitW) / 2, (area.height - frame.fitH) / 2, frame.fitW, frame.fitH)
    }
    function flyIn() {
        const hero = page.heroSource()
        if (!hero) return
        PhotoHeroes.flying = page.facade.path
        flight.fly(hero.mapToItem(page, 0, 0, hero.width, hero.height), hero.radius, page.restingRect(), 0)
    }

    DragDismiss { id: drag }

    Component.onCompleted: {
        opening.start()
        Qt.callLater(page.flyIn)
    }
    Component.onDestruction: if (PhotoHeroes.flying === page.facade.path) PhotoHeroes.flying = ""
    NumberAnimation {
        id: opening
        target: page; property: "shown"; from: 0; to: 1; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
    }
    NumberAnimation {
        id: closing
        target: page; property: "shown"; to: 0; duration: Theme.reducedMotion ? 0 : 260
        easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
        onFinished: if (!page.returning) page.facade.close()
    }

    HeroFlight {
        id: flight
        onFinished: {
            if (page.returning)
                page.facade.close()
            else
                PhotoHeroes.flying = ""
        }
    }

    Keys.onEscapePressed: page.dismiss()

    // The conversation shows through but takes no pointer input meanwhile.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        objectName: "photo-viewer-background"
        anchors.fill: parent
        color: Qt.rgba(Theme.colors.canvas.r, Theme.colors.canvas.g, Theme.colors.canvas.b, page.fade * page.shown)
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
        opacity: page.shown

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

            // Decoded on a worker at the window's size in device pixels at
            // most (4096 a side), fitted inside; zooming enlarges that copy.
            BoundedImage {
                id: photo
                objectName: "photo-viewer-image"
                anchors.fill: parent
                box: Qt.size(page.width, page.height)
                path: page.facade.path
                synchronous: !page.decodesInBackground
                visible: !failed
                // The flying photo stands in for it meanwhile.
                opacity: flight.running ? 0 : 1
                Accessible.role: Accessible.Graphic
                Accessible.name: page.facade.name
            }
        }

        Column {
            objectName: "photo-viewer-unreadable"
            visible: photo.failed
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
        opacity: page.fade * page.shown
        onLeadingClicked: page.dismiss()
    }

    // The photo in flight between its tile and its place here.
    RoundedPicture {
        objectName: "photo-viewer-hero"
        visible: flight.running
        x: flight.rect.x
        y: flight.rect.y
        width: flight.rect.width
        height: flight.rect.height
        radius: flight.radius
        path: visible ? page.facade.path : ""
    }
}
