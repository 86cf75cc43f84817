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
    implicitHeight: form.item ? form.item.implicitHeight : 0

    Component {
        id: errorLine
        StyledText {
            objectName: "create-group-error"
            visible: text.length > 0
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: body.facade.errorLine
        }
    }

    Component {
        id: dialogForm
        Column {
            spacing: 12
            Loader {
                width: parent.width
                sourceComponent: errorLine
                visible: body.facade.errorLine.length > 0
            }
            KTextField {
                objectName: "create-group-name"
                width: parent.width
                focus: true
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
    }

    Component {
        id: membersStep
        Item {
            Loader {
                id: error
                width: parent.width
                sourceComponent: errorLine
                visible: body.facade.errorLine.length > 0
                height: visible ? implicitHeight + 8 : 0
            }
            FriendsPicker {
                anchors.top: error.bottom
                anchors.bottom: nextButton.top
                anchors.bottomMargin: 12
                width: parent.width
                facade: body.facade.picker
                focus: true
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
    }

    Component {
        id: nameStep
        Item {
            Loader {
                id: error
                width: parent.width
                sourceComponent: errorLine
                visible: body.facade.errorLine.length > 0
                height: visible ? implicitHeight + 8 : 0
            }
            KTextField {
                objectName: "create-group-page-name"
                anchors.top: error.bottom
                width: parent.width
                focus: true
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
                objectName: "create-group-page-submit"
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                kind: "filled"
                text: GroupsTexts.create
                enabled: !body.facade.busy
                onClicked: body.facade.create()
            }
        }
    }

    Loader {
        id: form
        width: parent.width
        height: body.inDialog ? implicitHeight : parent.height
        focus: true
        sourceComponent: body.inDialog ? dialogForm : body.facade.step === 0 ? membersStep : nameStep
    }
}
