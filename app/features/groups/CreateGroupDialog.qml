import QtQuick
import Kavru.Design
import Kavru.Groups

// "New group" in a dialog: closes with the new conversation's id.
FormDialogFrame {
    id: frame
    objectName: "create-group-dialog"
    title: GroupsTexts.newGroup
    // The dialog's form, made for this view and gone with it.
    Component.onDestruction: if (facade) facade.destroy()
    required property var facade
    implicitWidth: 480
    implicitHeight: 16 + 40 + 12 + form.implicitHeight + 24

    Connections {
        target: frame.facade
        function onCreated(conversationId) { if (frame.host) frame.host.finish(conversationId) }
    }

    CreateGroupBody {
        id: form
        width: parent.width
        height: implicitHeight
        facade: frame.facade
        focus: true
    }
}
