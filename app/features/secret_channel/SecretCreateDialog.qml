import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// "New secret channel" in a dialog (at most 480 wide): the form's two steps
// under the title and its close button; "Cancel", the close button and a
// created channel close it.
FormDialogFrame {
    id: frame
    objectName: "secret-create-dialog"
    title: SecretChannelTexts.newSecretChannel
    property SecretCreateForm creation: null
    implicitWidth: 480

    SecretCreateBody {
        width: parent.width
        height: implicitHeight
        form: frame.creation
        inDialog: true
        focus: true
        onCloseRequested: if (frame.host) frame.host.finish(undefined)
    }
}
