import QtQuick
import Kavru.Design
import Kavru.Calls

// The call's small pictures stacked in a corner, over the whole screen.
// The stack follows a drag exactly and, once let go, glides for 180 ms to
// the corner nearest to where it was dropped.
Item {
    id: stackLayer
    required property CornerStackFacade stack
    // Whose avatar the peer's camera shows while it has no picture.
    property string peerUserId: ""
    property string peerName: ""
    // The own camera's refusal line, shown in its tile instead of a picture.
    property string refusalLine: ""

    onWidthChanged: stack.setArea(width, height)
    onHeightChanged: stack.setArea(width, height)
    Component.onCompleted: {
        stack.setArea(width, height)
        place()
    }

    function place() {
        glide.stop()
        if (stack.gliding && !Theme.reducedMotion) {
            glideX.to = stack.stackX
            glideY.to = stack.stackY
            glide.start()
        } else {
            column.x = stack.stackX
            column.y = stack.stackY
        }
    }

    Connections {
        target: stackLayer.stack
        function onStateChanged() { stackLayer.place() }
    }

    ParallelAnimation {
        id: glide
        NumberAnimation { id: glideX; target: column; property: "x"; duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
        NumberAnimation { id: glideY; target: column; property: "y"; duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0, 0.2, 1, 1, 1] }
    }

    Column {
        id: column
        objectName: "call-corner-stack"
        visible: stackLayer.stack.tiles.length > 0
        spacing: 12

        Repeater {
            model: stackLayer.stack.tiles
            delegate: Rectangle {
                id: tile
                required property var modelData
                readonly property bool face: modelData.picture === "theirFace" || modelData.picture === "yourFace"
                readonly property string refusal: modelData.picture === "yourFace" ? stackLayer.refusalLine : ""
                objectName: "call-corner-tile-" + modelData.picture
                width: modelData.width
                height: modelData.height
                radius: 8
                color: "black"
                clip: true
                Accessible.role: stackLayer.stack.pickable ? Accessible.Button : Accessible.Graphic
                Accessible.name: modelData.self ? CallsTexts.you : stackLayer.peerName

                VideoPicture {
                    id: picture
                    anchors.fill: parent
                    radius: 8
                    visible: tile.refusal.length === 0
                    track: tile.modelData.track
                    fit: tile.face ? "coverTopBiased" : "contain"
                    mirrored: tile.modelData.picture === "yourFace"
                }
                UserAvatar {
                    anchors.centerIn: parent
                    visible: tile.face && tile.refusal.length === 0 && !picture.hasFrame
                    userId: tile.modelData.self ? "" : stackLayer.peerUserId
                    name: tile.modelData.self ? CallsTexts.you : stackLayer.peerName
                    size: 32
                }
                StyledText {
                    objectName: "call-corner-refusal"
                    anchors.fill: parent
                    anchors.margins: 6
                    visible: text.length > 0
                    text: tile.refusal
                    textStyle: "small"
                    color: Theme.colors.danger
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The whole stack is the handle: a press that moves drags it, one that
    // does not picks the tile under it.
    MouseArea {
        objectName: "call-corner-drag"
        x: column.x
        y: column.y
        width: column.width
        height: column.height
        visible: column.visible
        property point last
        property bool dragging: false
        onPressed: mouse => {
            last = mapToItem(stackLayer, mouse.x, mouse.y)
            dragging = false
        }
        onPositionChanged: mouse => {
            const now = mapToItem(stackLayer, mouse.x, mouse.y)
            if (!dragging) {
                dragging = true
                stackLayer.stack.dragStart()
            }
            stackLayer.stack.dragBy(now.x - last.x, now.y - last.y)
            last = now
        }
        onReleased: mouse => {
            if (dragging) {
                dragging = false
                stackLayer.stack.dragEnd()
                return
            }
            const tile = column.childAt(mouse.x, mouse.y)
            if (tile && tile.modelData) stackLayer.stack.pick(tile.modelData.picture)
        }
    }
}
