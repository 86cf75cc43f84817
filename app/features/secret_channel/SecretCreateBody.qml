import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// The two steps that create a secret channel: the readers (explanation,
// who is always in, the search, one check row per candidate, the count and
// the cap line), then the name with the summary. The error line sits under
// the step; the actions close the row.
Item {
    id: createBody
    objectName: "secret-create"
    required property SecretCreateForm form
    // The dialog form: "Cancel" on the first step.
    property bool inDialog: true
    signal closeRequested()

    implicitHeight: column.implicitHeight
    Component.onCompleted: form.load()

    Column {
        id: column
        width: parent.width
        spacing: 12

        StyledText {
            objectName: "secret-create-step"
            width: parent.width
            textStyle: "heading"
            text: createBody.form.stepTitle
        }

        Column {
            visible: createBody.form.step === 0
            width: parent.width
            spacing: 10

            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "body"
                color: Theme.colors.textMuted
                text: SecretChannelTexts.createExplanation
            }
            StyledText {
                objectName: "secret-pick-line"
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "body"
                text: createBody.form.pickLine
            }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: createBody.form.chips
                    KChip { required property string modelData; label: modelData }
                }
            }
            KTextField {
                objectName: "secret-readers-search"
                width: parent.width
                placeholderText: SecretChannelTexts.searchMembers
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextChanged: createBody.form.query = text
            }
            ListView {
                objectName: "secret-readers-list"
                width: parent.width
                height: Math.min(count * 40, 240)
                clip: true
                model: createBody.form.candidates
                delegate: KCheckBox {
                    required property var modelData
                    objectName: "secret-reader-" + modelData.id
                    width: ListView.view.width
                    height: 40
                    text: modelData.label
                    checked: modelData.checked
                    onClicked: createBody.form.toggle(modelData.id)
                }
            }
            StyledText {
                objectName: "secret-count-line"
                textStyle: "caption"
                color: Theme.colors.textMuted
                text: createBody.form.countLine
            }
            StyledText {
                objectName: "secret-cap-line"
                visible: createBody.form.full
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: Theme.colors.danger
                text: SecretChannelTexts.full
            }
        }

        Column {
            visible: createBody.form.step === 1
            width: parent.width
            spacing: 10

            StyledText {
                objectName: "secret-summary"
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "body"
                color: Theme.colors.textMuted
                text: createBody.form.summary
            }
            KTextField {
                id: nameField
                objectName: "secret-channel-name"
                width: parent.width
                placeholderText: SecretChannelTexts.channelName
                enabled: !createBody.form.busy
                text: createBody.form.name
                onTextEdited: createBody.form.name = text
                onAccepted: createBody.form.create()
            }
        }

        StyledText {
            objectName: "secret-error-line"
            visible: createBody.form.errorLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: createBody.form.errorLine
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            KButton {
                objectName: "secret-channel-back"
                kind: "outlined"
                visible: createBody.form.step === 1 || createBody.inDialog
                enabled: !createBody.form.busy
                text: createBody.form.step === 1 ? SecretChannelTexts.back : SecretChannelTexts.cancel
                onClicked: createBody.form.step === 1 ? createBody.form.back() : createBody.closeRequested()
            }
            KButton {
                objectName: "secret-channel-forward"
                kind: "filled"
                enabled: createBody.form.step === 0 ? createBody.form.nextEnabled : !createBody.form.busy
                text: createBody.form.step === 0 ? SecretChannelTexts.next : SecretChannelTexts.create
                onClicked: createBody.form.step === 0 ? createBody.form.next() : createBody.form.create()
            }
        }
    }

    Connections {
        target: createBody.form
        function onDone() { createBody.closeRequested() }
        function onStepChanged() {}
    }
    onVisibleChanged: if (visible && form.step === 1) nameField.forceActiveFocus()
}
