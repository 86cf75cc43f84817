import QtQuick
import QtQuick.Shapes
import Kavru.Design
import Kavru.Account

// The cropper: the picture in a square viewport framed by a circle, moved
// by dragging and zoomed by scrolling or pinching (1 to 5 times), and the
// "Use photo" button. In the dialog the viewport fills a square area above
// the hint and the dialog's buttons.
Item {
    id: root
    objectName: "picture-cropper"
    property PictureCropperFacade cropper: null
    property bool inDialog: true
    property var host: null
    implicitHeight: content.height

    Connections {
        target: root.cropper
        function onToast(text, failure) { Surfaces.showToast(root, text, failure) }
        function onStateChanged() { if (root.cropper.finished && root.host) root.host.finish(true) }
    }

    Column {
        id: content
        width: parent.width

        Item {
            id: area
            width: parent.width
            height: root.cropper && !root.cropper.decoding && !root.cropper.failed ? 360 : 120

            KBusyIndicator {
                objectName: "cropper-decoding"
                visible: root.cropper !== null && root.cropper.decoding
                running: visible
                size: 32
                anchors.centerIn: parent
            }
            StyledText {
                objectName: "cropper-failed"
                visible: root.cropper !== null && root.cropper.failed
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: ProfileTexts.cannotOpen
            }

            Item {
                id: viewport
                objectName: "cropper-viewport"
                visible: root.cropper !== null && !root.cropper.decoding && !root.cropper.failed
                readonly property real side: Math.max(0, Math.min(area.width, area.height) - 48)
                width: side
                height: side
                anchors.centerIn: parent
                clip: true
                // Told after the layout settled: the cropper's answer changes
                // what the area's own height reads.
                function tellSide() { if (root.cropper && side > 0) root.cropper.setSide(side) }
                onSideChanged: Qt.callLater(tellSide)
                Component.onCompleted: tellSide()

                RoundedImage {
                    objectName: "cropper-picture"
                    radius: 0
                    // Zoomed up to five times by the transform below.
                    detail: 5
                    bytes: root.cropper ? root.cropper.preview : ""
                    width: root.cropper ? root.cropper.displayWidth : 0
                    height: root.cropper ? root.cropper.displayHeight : 0
                    transform: [
                        Scale { xScale: root.cropper ? root.cropper.scale : 1; yScale: xScale },
                        Translate { x: root.cropper ? root.cropper.tx : 0; y: root.cropper ? root.cropper.ty : 0 }
                    ]
                }
                // The part outside the circle, dimmed.
                Shape {
                    anchors.fill: parent
                    ShapePath {
                        fillColor: Design.withAlpha(Theme.colors.canvas, 0.7)
                        strokeColor: "transparent"
                        fillRule: ShapePath.OddEvenFill
                        startX: 0; startY: 0
                        PathLine { x: viewport.side; y: 0 }
                        PathLine { x: viewport.side; y: viewport.side }
                        PathLine { x: 0; y: viewport.side }
                        PathLine { x: 0; y: 0 }
                        PathMove { x: viewport.side; y: viewport.side / 2 }
                        PathArc { x: 0; y: viewport.side / 2; radiusX: viewport.side / 2; radiusY: viewport.side / 2 }
                        PathArc { x: viewport.side; y: viewport.side / 2; radiusX: viewport.side / 2; radiusY: viewport.side / 2 }
                    }
                }
                MouseArea {
                    id: dragArea
                    objectName: "cropper-drag"
                    anchors.fill: parent
                    property point last
                    onPressed: (mouse) => last = Qt.point(mouse.x, mouse.y)
                    onPositionChanged: (mouse) => {
                        root.cropper.pan(mouse.x - last.x, mouse.y - last.y)
                        last = Qt.point(mouse.x, mouse.y)
                    }
                    onWheel: (wheel) => {
                        const steps = wheel.angleDelta.y / 120
                        root.cropper.zoom(Math.pow(1.1, steps), wheel.x, wheel.y)
                    }
                }
                PinchHandler {
                    target: null
                    property real lastScale: 1
                    onActiveChanged: lastScale = 1
                    onActiveScaleChanged: {
                        root.cropper.zoom(activeScale / lastScale, centroid.position.x, centroid.position.y)
                        lastScale = activeScale
                    }
                }
            }
        }

        Item { width: 1; height: 12; visible: viewport.visible }
        StyledText {
            objectName: "cropper-hint"
            visible: viewport.visible
            x: 24
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "small"
            text: ProfileTexts.cropHint
        }
        FormDialogActions {
            width: parent.width
            host: root.host
            visible: viewport.visible
            KButton {
                objectName: "avatar_crop_use"
                kind: "filled"
                text: root.cropper && root.cropper.encoding ? "" : ProfileTexts.usePhoto
                Accessible.name: ProfileTexts.usePhoto
                enabled: root.cropper !== null && !root.cropper.encoding
                onClicked: root.cropper.use()
                KBusyIndicator {
                    visible: root.cropper !== null && root.cropper.encoding
                    running: visible
                    size: 22
                    lineWidth: 2
                    anchors.centerIn: parent
                }
            }
        }
    }
}
