import QtQuick
import Kavru.Design

// Wraps one message row: while a mouse or trackpad pointer is over it (or a
// popover opened from its strip is open), a ground lights the row and the
// hover strip sits on its top edge, 24 px in from the end (the start with
// `barAtStart`). A touch or a pen never shows it. Rows of layouts without
// hover are lit while their full menu is open; `highlighted` lights the row
// from outside (a jump to the message).
Item {
    id: bar
    objectName: "message-hover-bar"
    property bool hoverable: true
    // Answers {glyphs: [...], menu: [...]}; asked only while the bar shows.
    property var actions: null
    property bool barAtStart: false
    property bool highlighted: false
    // A popover opened from the strip is open: the strip stays.
    property bool held: false
    // The full menu or sheet of this row is open.
    property bool menuOpen: false
    default property alias content: holder.data
    signal more(Item button)

    readonly property bool hovered: hover.hovered
    readonly property bool shown: (hovered || held) && hoverable
    readonly property bool lit: (menuOpen && !hoverable) || highlighted
    readonly property var current: shown && actions ? actions() : null
    readonly property bool hasVerbs: current !== null
                                     && ((current.glyphs || []).length > 0 || (current.menu || []).length > 0)
    readonly property int duration: Theme.reducedMotion ? 0 : 80

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        objectName: "message-hover-ground"
        anchors.fill: parent
        color: bar.lit ? Theme.colors.accentSoft : Theme.colors.hover
        opacity: bar.shown || bar.lit ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: bar.duration } }
    }

    Item {
        id: holder
        width: bar.width
        height: childrenRect.height
    }

    Loader {
        active: bar.shown && bar.hasVerbs
        z: 1
        anchors.top: parent.top
        x: bar.barAtStart ? 24 : bar.width - width - 24
        sourceComponent: RowHoverActions {
            glyphs: bar.current ? bar.current.glyphs : []
            duration: bar.duration
            shadow: Theme.colors.shadowLow
            onMore: (button) => bar.more(button)
        }
    }

    HoverHandler {
        id: hover
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
    }
}
