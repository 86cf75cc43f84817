import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.SecretChannel

// A secret channel's info in a dialog (at most 480 wide) titled with the
// channel's name: its readers and changes in an area at most 432 high that
// scrolls. Leaving or deleting closes it.
FormDialogFrame {
    id: frame
    objectName: "secret-info-dialog"
    property SecretChannelInfo info: null
    readonly property Component addReadersDialog: Qt.createComponent(Qt.resolvedUrl("AddReadersDialog.qml"))
    // Opens the add-readers step over this dialog, unless the caller opens it.
    property var openPicker: function(picker) {
        Surfaces.showAdaptiveSheet(frame, addReadersDialog, { maxWidth: 480, scrollable: false,
                                                              properties: { picker: picker } })
    }
    title: info ? info.channelName : ""
    implicitWidth: 480

    Connections {
        target: frame.info
        function onGone() { if (frame.host) frame.host.finish(true) }
    }

    Flickable {
        objectName: "secret-info-scroll"
        width: parent.width
        height: Math.min(body.implicitHeight, 432)
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        T.ScrollBar.vertical: DesignScrollBar {}
        SecretInfoBody {
            id: body
            width: parent.width
            info: frame.info
            openPicker: frame.openPicker
        }
    }
}
