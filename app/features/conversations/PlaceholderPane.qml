import QtQuick
import Kavru.Design
import Kavru.Conversations

// A pane whose area is not bound yet: the conversation's title on the
// surface colour.
Rectangle {
    id: pane
    objectName: "placeholder-pane-" + facade.kind
    required property PlaceholderPaneFacade facade
    color: Theme.colors.surface
    StyledText {
        anchors.centerIn: parent
        color: Theme.colors.textMuted
        text: pane.facade.title
    }
}
