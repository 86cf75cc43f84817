import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/{id}": the server's name over its screen.
Rectangle {
    id: page
    objectName: "server-page"
    required property ServerPageFacade facade
    property var route: null
    color: Theme.colors.canvas

    PaneHeader {
        width: parent.width
        title: page.facade.serverName
        backButton: Component {
            KButton {
                objectName: "server-page-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
    }
}
