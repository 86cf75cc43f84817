import QtQuick
import Kavru.Design
import Kavru.Account

// The device-limit picker's content: the limit, the account's devices
// oldest first, and "Sign out" for the chosen one. In a dialog it has its
// own heading and "Cancel", takes the focus, and answers Escape and Enter.
FocusScope {
    id: body
    objectName: "device-picker"
    property DevicePickerFacade facade
    property bool inDialog: false
    property var host
    // In a dialog the content keeps 24 from the panel's edges.
    readonly property real inset: inDialog ? 24 : 0
    implicitHeight: column.height + 2 * inset
    width: parent ? parent.width : 440
    height: inDialog ? implicitHeight : (parent ? parent.height : column.height)
    focus: true

    Component.onCompleted: if (inDialog) forceActiveFocus()
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (body.inDialog && !body.facade.inflight) body.close()
    }
    Keys.onReturnPressed: if (body.inDialog && body.facade.canSignOut) body.facade.signOut()
    Keys.onEnterPressed: if (body.inDialog && body.facade.canSignOut) body.facade.signOut()

    function close() {
        if (host) host.finish(undefined)
    }

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
    }

    Column {
        id: column
        x: body.inset
        y: body.inset
        width: parent.width - 2 * body.inset
        spacing: 12

        StyledText {
            visible: body.inDialog
            textStyle: "heading"
            text: AccountTexts.limitReached
        }
        StyledText {
            objectName: "device-picker-limit"
            width: parent.width
            wrapMode: Text.Wrap
            text: body.facade ? body.facade.limitText : ""
        }
        StyledText {
            objectName: "device-picker-notice"
            visible: body.facade && body.facade.notice.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: body.facade ? body.facade.notice : ""
        }
        Flickable {
            width: parent.width
            height: body.inDialog ? list.height
                                  : Math.max(0, body.height - y - actions.height - 12)
            contentHeight: list.height
            clip: true
            interactive: !body.inDialog
            Column {
                id: list
                width: parent.width
                Repeater {
                    model: body.facade ? body.facade.devices : []
                    delegate: DeviceRowTile {
                        required property var modelData
                        objectName: "device-picker-row-" + modelData.id
                        width: list.width
                        title: modelData.title
                        subtitle: modelData.subtitle
                        markCurrent: false
                        selected: body.facade.chosen === modelData.id
                        tappable: !body.facade.inflight
                        onTapped: body.facade.choose(modelData.id)
                        leading: Component {
                            KRadioButton {
                                objectName: "device-picker-radio-" + modelData.id
                                checked: body.facade.chosen === modelData.id
                                enabled: !body.facade.inflight
                                focusPolicy: Qt.NoFocus
                                onClicked: body.facade.choose(modelData.id)
                            }
                        }
                    }
                }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            spacing: 8
            KButton {
                objectName: "device-picker-cancel"
                visible: body.inDialog
                kind: "text"
                text: AccountTexts.cancel
                enabled: !body.facade.inflight
                focusPolicy: Qt.NoFocus
                onClicked: body.close()
            }
            SubmitButton {
                objectName: "device-picker-sign-out"
                centred: !body.inDialog
                width: body.inDialog ? implicitWidth : column.width
                label: AccountTexts.signOutChosen
                busy: body.facade.inflight
                enabled: body.facade.canSignOut
                focusPolicy: Qt.NoFocus
                onClicked: body.facade.signOut()
            }
        }
    }
}
