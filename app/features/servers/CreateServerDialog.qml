import QtQuick
import Kavru.Design
import Kavru.Servers

// "Create a server" in a dialog: closes with the new server, which opens.
FormDialogFrame {
    id: frame
    objectName: "create-server-dialog"
    title: ServersTexts.createServer
    property var facade: null
    // Made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    implicitWidth: 560

    Connections {
        target: frame.facade
        function onCreated() {
            frame.facade.openCreated()
            if (frame.host) frame.host.finish(true)
        }
    }

    CreateServerBody {
        id: form
        width: parent.width
        height: implicitHeight
        facade: frame.facade
        inDialog: true
        host: frame.host
        focus: true
    }
}
