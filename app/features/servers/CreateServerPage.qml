import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/create": the create form as a page; the new server opens.
Rectangle {
    id: page
    objectName: "create-server-page"
    required property CreateServerFacade facade
    property var route: null
    color: Theme.colors.canvas

    Connections {
        target: page.facade
        function onCreated() { page.facade.openCreated() }
    }

    PaneHeader {
        id: header
        width: parent.width
        title: ServersTexts.createServer
        backButton: Component {
            KButton {
                objectName: "create-server-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
    }
    Flickable {
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: form.implicitHeight + 32
        clip: true
        CreateServerBody {
            id: form
            x: 16
            y: 16
            width: Math.min(page.width, 560) - 32
            height: implicitHeight
            facade: page.facade
            focus: true
        }
    }
}
