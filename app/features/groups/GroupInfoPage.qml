import QtQuick
import Kavru.Design
import Kavru.Groups

// "/group/:id/info": group info as a page with a back button.
FocusScope {
    id: page
    objectName: "group-info-page"
    required property GroupInfoFacade facade
    property var route

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.canvas
    }
    GroupInfoBody {
        anchors.fill: parent
        facade: page.facade
        inPane: false
        focus: true
        leading: Component {
            KButton {
                objectName: "group-info-back"
                kind: "icon"
                iconName: "arrow_back"
                hoverLabel: GroupsTexts.back
                onClicked: page.facade.back()
            }
        }
    }
}
