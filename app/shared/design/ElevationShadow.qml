import QtQuick
import Kavru.Design

// The drop shadow of a floating panel at an elevation, drawn below its
// parent (negative z) with the parent's radius: `elevation` × 2 soft rings
// of `color`, offset down by half the elevation. Menus, popovers and toasts
// use elevation 2 in black at alpha 0x8C. Plain rectangles, so it looks
// the same on the software renderer.
Item {
    id: shadow
    property real elevation: 2
    property color color: Qt.rgba(0, 0, 0, 0x8C / 255)
    property real radius: parent && parent.radius !== undefined ? parent.radius : 0
    readonly property int rings: Math.max(0, Math.round(elevation * 2))

    anchors.fill: parent
    z: -1
    Accessible.ignored: true

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real grow: (index + 1) / 2
            x: -grow
            y: shadow.elevation / 2 - grow + 0.5
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a * 0.07)
        }
    }
}
