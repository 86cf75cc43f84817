import QtQuick
import Kavru.Design

// A transparent click target: hover text at 4 %, press and focus at 8 %;
// one accessible button with the hint when it has an action.
Item {
    id: door
    property var tapAction: null
    property string hint: ""
    property real radius: 0
    default property alias content: holder.data
    activeFocusOnTab: typeof tapAction === "function"
    Accessible.role: typeof tapAction === "function" ? Accessible.Button : Accessible.Grouping
    Accessible.name: hint
    Keys.onReturnPressed: if (typeof tapAction === "function") tapAction()
    Keys.onSpacePressed: if (typeof tapAction === "function") tapAction()
    Rectangle {
        anchors.fill: parent
        radius: door.radius
        color: mouse.pressed || door.activeFocus ? Design.withAlpha(Theme.colors.text, 0.08)
             : mouse.containsMouse ? Design.withAlpha(Theme.colors.text, 0.04) : "transparent"
        Behavior on color { enabled: !Theme.reducedMotion; ColorAnimation { duration: 200 } }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: typeof door.tapAction === "function"
        onClicked: door.tapAction()
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
