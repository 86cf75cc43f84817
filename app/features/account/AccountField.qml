import QtQuick
import Kavru.Design
import Kavru.Account

// A labelled field of the account forms: a leading glyph, an optional eye
// button for passwords, the help text and the error text under it.
Column {
    id: root
    property alias field: input
    property alias text: input.text
    property string label: ""
    property string help: ""
    property string error: ""
    property string leadingIcon: ""
    property bool secret: false
    property bool hidden: true
    property string fieldName: ""
    signal toggleHidden()
    signal edited(string text)
    signal accepted()
    spacing: 4

    StyledText {
        textStyle: "small"
        weight: 500
        color: Theme.colors.textMuted
        text: root.label
    }
    KTextField {
        id: input
        objectName: root.fieldName
        width: root.width
        error: root.error.length > 0
        leftPadding: root.leadingIcon.length > 0 ? 40 : 12
        rightPadding: root.secret ? 48 : 12
        echoMode: root.secret && root.hidden ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onTextEdited: root.edited(text)
        onAccepted: root.accepted()
        KIcon {
            visible: root.leadingIcon.length > 0
            name: root.leadingIcon
            size: 20
            x: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        KButton {
            objectName: root.fieldName + "-eye"
            visible: root.secret
            kind: "icon"
            iconName: root.hidden ? "visibility" : "visibility_off"
            width: 40
            height: 40
            x: parent.width - 44
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            hoverLabel: root.hidden ? AccountTexts.showPassword : AccountTexts.hidePassword
            onClicked: root.toggleHidden()
        }
    }
    StyledText {
        objectName: root.fieldName + "-error"
        visible: root.error.length > 0
        width: root.width
        wrapMode: Text.Wrap
        textStyle: "caption"
        color: Theme.colors.danger
        text: root.error
    }
    StyledText {
        visible: root.error.length === 0 && root.help.length > 0
        width: root.width
        wrapMode: Text.Wrap
        textStyle: "caption"
        color: Theme.colors.textMuted
        text: root.help
    }
}
