import QtQuick
import Kavru.Design

// A pane whose area is not bound yet: the conversation's title on the
// surface colour.
Rectangle {
    id: pane
    objectName: "placeholder-pane-" + (facade ? facade.kind : "")
    property QtObject facade: null
    color: Theme.colors.surface
    StyledText {
        anchors.centerIn: parent
        color: Theme.colors.textMuted
        text: pane.facade ? pane.facade.title : ""
    }
}
