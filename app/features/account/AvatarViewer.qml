import QtQuick
import Kavru.Design
import Kavru.Account

// A picture full screen: fades in and out over 260 ms, closed by its close
// button or Escape; the wheel zooms it (up to 8 times) and dragging moves it.
Rectangle {
    id: viewer
    objectName: "avatar-viewer"
    property var bytes: ""
    property string name: ""
    color: Theme.colors.canvas
    opacity: 0
    focus: true
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    function open() {
        opacity = 1
        forceActiveFocus()
    }
    function close() {
        if (closing) return
        closing = true
        opacity = 0
    }
    property bool closing: false
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.reducedMotion ? 0 : 260
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1]
        }
    }
    onOpacityChanged: if (closing && opacity === 0) viewer.destroy()
    Keys.onEscapePressed: viewer.close()

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: Theme.colors.canvas
        z: 1
        KButton {
            objectName: "avatar-viewer-close"
            kind: "icon"
            iconName: "close"
            hoverLabel: ProfileTexts.close
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            onClicked: viewer.close()
        }
        StyledText {
            x: 56
            width: parent.width - 80
            anchors.verticalCenter: parent.verticalCenter
            textStyle: "heading"
            elide: Text.ElideRight
            maximumLineCount: 1
            text: viewer.name
        }
    }
    Item {
        id: stage
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        clip: true
        RoundedImage {
            id: picture
            objectName: "avatar-viewer-picture"
            radius: 0
            bytes: viewer.bytes
            readonly property real fitted: Math.min(stage.width, stage.height)
            width: fitted
            height: fitted
            x: (stage.width - width) / 2
            y: (stage.height - height) / 2
            transformOrigin: Item.Center
        }
        MouseArea {
            anchors.fill: parent
            drag.target: picture.scale > 1 ? picture : null
            onWheel: (wheel) => picture.scale = Math.max(1, Math.min(8, picture.scale * Math.pow(1.1, wheel.angleDelta.y / 120)))
        }
    }
}
