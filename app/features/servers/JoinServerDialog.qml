import QtQuick
import Kavru.Design
import Kavru.Servers

// "Join a server" in a dialog: closes once joined and opens the server.
FormDialogFrame {
    id: frame
    objectName: "join-server-dialog"
    title: ServersTexts.joinServer
    property var facade: null
    // Made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    implicitWidth: 380

    Connections {
        target: frame.facade
        function onJoined() {
            frame.facade.openJoined()
            if (frame.host) frame.host.finish(true)
        }
    }

    JoinServerBody {
        id: joinBody
        width: parent.width
        height: implicitHeight
        padding: 0
        facade: frame.facade
        focus: true
    }
}
