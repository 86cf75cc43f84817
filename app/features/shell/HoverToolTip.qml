import QtQuick
import Kavru.Design

// A hover label that shows once the pointer has rested on its owner for
// `wait` ms, counted on the design clock; it hides as soon as the pointer
// leaves.
ToolTipLabel {
    id: tip
    property bool hovered: false
    property int wait: 400
    property bool waited: false
    delay: 0
    restFor: 0
    shown: hovered && waited
    onHoveredChanged: if (!hovered) waited = false

    DesignTimer {
        interval: tip.wait
        running: tip.hovered && !tip.waited
        onTriggered: tip.waited = true
    }
}
