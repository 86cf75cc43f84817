import QtQuick
import Kavru.Design
import Kavru.Servers

// "Invite to {name}" in a dialog 420 wide.
FormDialogFrame {
    id: frame
    objectName: "invite-dialog"
    title: frame.facade ? frame.facade.dialogTitle : ""
    property var facade: null
    // Made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    Component.onCompleted: if (facade) facade.load()
    implicitWidth: 420

    ServerInviteBody {
        width: parent.width
        height: implicitHeight
        facade: frame.facade
        dialog: true
        focus: true
    }
}
