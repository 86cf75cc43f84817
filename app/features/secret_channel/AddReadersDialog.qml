import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// "Add readers" in a dialog (at most 480 wide): the picker under the title
// and its close button; "Add N" answers the picked members and closes it.
FormDialogFrame {
    id: frame
    objectName: "add-readers-dialog"
    title: SecretChannelTexts.addReaders
    property SecretReaderPicker picker: null
    implicitWidth: 480

    Connections {
        target: frame.picker
        function onAnswered() { if (frame.host) frame.host.finish(true) }
    }

    AddReadersBody {
        width: parent.width
        height: implicitHeight
        picker: frame.picker
        focus: true
    }
}
