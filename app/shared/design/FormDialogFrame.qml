import QtQuick
import Kavru.Design

// The frame of a form dialog: the title with a close button, then the form.
FocusScope {
    id: frame
    property var host: null
    property string title: ""
    default property alias form: formHolder.data

    implicitHeight: 16 + titleRow.height + 12 + formHolder.childrenRect.height + 24
    implicitWidth: 420
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    Item {
        id: titleRow
        x: 24
        y: 16
        width: frame.width - 48
        height: Math.max(titleText.implicitHeight, closeButton.implicitHeight)
        StyledText {
            id: titleText
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            textStyle: "dialogTitle"
            elide: Text.ElideRight
        }
        KButton {
            id: closeButton
            objectName: "form-dialog-close"
            kind: "icon"
            iconName: "close"
            hoverLabel: DesignTexts.close
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (frame.host) frame.host.finish(undefined)
        }
    }
    FocusScope {
        id: formHolder
        focus: true
        x: 24
        y: titleRow.y + titleRow.height + 12
        width: frame.width - 48
        height: childrenRect.height
    }
}
