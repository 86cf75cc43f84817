import QtQuick
import Kavru.Design
import Kavru.Groups

// The group creation form. In the dialog: the error line, the name field
// and the picker (360 high), then "Create". On the page: step 0 the picker
// and "Next", step 1 the name with "Back" and "Create".
FocusScope {
    id: body
    objectName: "create-group-body"
    required property CreateGroupFacade facade
    readonly property bool inDialog: facade.inDialog
    implicitHeight: inDialog ? dialogColumn.implicitHeight : 480

    StyledText {
        id: errorLine
        objectName: "create-group-error"
        visible: body.facade.errorLine.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.colors.danger
        text: body.facade.errorLine
    }

    // Dialog form.
    Column {
        id: dialogColumn
        visible: body.inDialog
        width: parent.width
        spacing: 12
        Item { width: 1; height: errorLine.visible ? errorLine.height : 0 }
        KTextField {
            id: dialogName
            objectName: "create-group-name"
            width: parent.width
            focus: body.inDialog
            placeholderText: GroupsTexts.groupName
            text: body.facade.name
            enabled: !body.facade.busy
            onTextEdited: body.facade.setName(text)
            onAccepted: body.facade.submitFromKeyboard()
        }
        FriendsPicker {
            width: parent.width
            height: 360
            facade: body.facade.picker
            visible: body.inDialog
        }
        FormDialogActions {
            width: parent.width
            KButton {
                objectName: "create-group-submit"
                kind: "filled"
                text: GroupsTexts.create
                enabled: !body.facade.busy
                onClicked: body.facade.create()
            }
        }
    }

    // Page form, step 0: members.
    Item {
        visible: !body.inDialog && body.facade.step === 0
        anchors.fill: parent
        anchors.topMargin: errorLine.visible ? errorLine.height + 8 : 0
        FriendsPicker {
            anchors.top: parent.top
            anchors.bottom: nextButton.top
            anchors.bottomMargin: 12
            width: parent.width
            facade: body.facade.picker
            focus: !body.inDialog && body.facade.step === 0
        }
        KButton {
            id: nextButton
            objectName: "create-group-next"
            anchors.bottom: parent.bottom
            width: parent.width
            kind: "filled"
            text: GroupsTexts.next
            enabled: !body.facade.busy
            onClicked: body.facade.next()
        }
    }

    // Page form, step 1: the name.
    Item {
        visible: !body.inDialog && body.facade.step === 1
        anchors.fill: parent
        anchors.topMargin: errorLine.visible ? errorLine.height + 8 : 0
        KTextField {
            id: pageName
            objectName: "create-group-name"
            width: parent.width
            focus: !body.inDialog && body.facade.step === 1
            placeholderText: GroupsTexts.groupName
            text: body.facade.name
            enabled: !body.facade.busy
            onTextEdited: body.facade.setName(text)
        }
        KButton {
            objectName: "create-group-back"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            kind: "outlined"
            text: GroupsTexts.back
            enabled: !body.facade.busy
            onClicked: body.facade.back()
        }
        KButton {
            objectName: "create-group-submit"
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            kind: "filled"
            text: GroupsTexts.create
            enabled: !body.facade.busy
            onClicked: body.facade.create()
        }
    }
}
