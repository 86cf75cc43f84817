import QtQuick
import Kavru.Design
import Kavru.Groups

// Group info in the chat workspace's side pane: the dense heading with the
// pane's own close action.
FocusScope {
    id: pane
    objectName: "group-info-pane"
    required property GroupInfoFacade facade
    property var route

    GroupInfoBody {
        anchors.fill: parent
        facade: pane.facade
        inPane: true
        focus: true
    }
}
