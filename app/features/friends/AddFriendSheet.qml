import QtQuick
import Kavru.Design
import Kavru.Friends

// "Add a friend": the exact username after a fixed "@", sent with Enter or
// "Send request". A refusal stays under the field; the sheet closes after a
// request the service took.
FocusScope {
    id: sheet
    objectName: "add-friend-sheet"
    property AddFriendForm form
    property var host: null
    implicitHeight: column.height + 48
    width: parent ? parent.width : 420
    focus: true

    Component.onCompleted: field.forceActiveFocus()

    Connections {
        target: sheet.form
        function onSent() { if (sheet.host) sheet.host.finish(true) }
    }

    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 12

        StyledText {
            textStyle: "dialogTitle"
            text: FriendsTexts.addAFriend
        }
        KTextField {
            id: field
            objectName: "add-friend-field"
            width: parent.width
            leftPadding: 12 + at.implicitWidth + 2
            placeholderText: FriendsTexts.username
            Accessible.name: FriendsTexts.username
            error: sheet.form.error.length > 0
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: sheet.form.submit(text)
            StyledText {
                id: at
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.colors.textMuted
                text: "@"
            }
        }
        StyledText {
            objectName: "add-friend-error"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: sheet.form.error
        }
        KButton {
            objectName: "add-friend-send"
            anchors.right: parent.right
            kind: "filled"
            text: sheet.form.busy ? "" : FriendsTexts.sendRequest
            enabled: !sheet.form.busy
            onClicked: sheet.form.submit(field.text)
            KBusyIndicator {
                anchors.centerIn: parent
                size: 16
                running: sheet.form.busy
                visible: running
            }
        }
    }
}
