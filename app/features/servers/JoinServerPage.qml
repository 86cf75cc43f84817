import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/join" and "/servers/join/{code}": the join flow as a page; the
// joined server opens over it.
Rectangle {
    id: page
    objectName: "join-server-page"
    required property JoinServerFacade facade
    property var route: null
    color: Theme.colors.canvas

    Connections {
        target: page.facade
        function onJoined() { page.facade.openJoined() }
    }

    PaneHeader {
        id: header
        width: parent.width
        title: ServersTexts.joinServer
        backButton: Component {
            KButton {
                objectName: "join-server-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
    }
    JoinServerBody {
        y: header.height
        width: Math.min(page.width, 480)
        height: implicitHeight
        padding: 24
        facade: page.facade
        focus: true
    }
}
