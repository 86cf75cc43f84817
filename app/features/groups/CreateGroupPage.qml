import QtQuick
import Kavru.Design
import Kavru.Groups

// "/group/create": the two-step creation page (members, then the name).
FocusScope {
    id: page
    objectName: "create-group-page"
    required property CreateGroupFacade facade
    property var route

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.canvas
    }
    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.step === 0 ? GroupsTexts.members : GroupsTexts.groupName
        backButton: Component {
            KButton {
                objectName: "create-group-page-back"
                kind: "icon"
                iconName: "arrow_back"
                hoverLabel: GroupsTexts.back
                enabled: !page.facade.busy
                onClicked: page.facade.pageBack()
            }
        }
    }
    CreateGroupBody {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        facade: page.facade
        focus: true
    }
}
