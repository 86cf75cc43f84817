import QtQuick
import Kavru.Design

// The buttons of a form dialog: cancel, then the primary button, at the end.
Item {
    id: actions
    property var host: null
    property string cancelLabel: ""
    property var cancelAction: null
    default property alias primary: primaryHolder.data

    implicitHeight: 24 + Math.max(cancelButton.implicitHeight, primaryHolder.childrenRect.height)
    Row {
        anchors.right: parent.right
        y: 24
        spacing: 8
        KButton {
            id: cancelButton
            objectName: "form-dialog-cancel"
            kind: "text"
            text: actions.cancelLabel.length > 0 ? actions.cancelLabel : DesignTexts.cancel
            onClicked: {
                if (typeof actions.cancelAction === "function")
                    actions.cancelAction()
                else if (actions.host)
                    actions.host.finish(undefined)
            }
        }
        Item {
            id: primaryHolder
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
