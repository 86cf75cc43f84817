import QtQuick
import Kavru.Design
import Kavru.Forwarding

// The feedback sheet: the kind, the words, the line saying what is sent,
// and Send. A failure shows as a toast above the sheet; success closes the
// sheet with true.
ToastsAbove {
    id: sheet
    objectName: "feedback-sheet"
    required property FeedbackFormFacade form
    property var host: null
    implicitWidth: 480
    implicitHeight: frame.implicitHeight

    Component.onDestruction: form.dispose()

    Connections {
        target: sheet.form
        function onSent() {
            if (sheet.host)
                sheet.host.finish(true)
        }
        function onFailed(text) {
            Surfaces.showToast(sheet, text, true, "feedback-failure")
        }
    }

    FormDialogFrame {
        id: frame
        width: sheet.width
        host: sheet.host
        title: ForwardingTexts.sendFeedback

        Column {
            width: parent.width
            spacing: 0

            SegmentedControl {
                objectName: "feedback-type"
                width: parent.width
                expand: true
                selectedValue: sheet.form.type
                changeAction: sheet.form.sending ? null : function(value) { sheet.form.type = value }
                options: [
                    { value: "bug", label: ForwardingTexts.bug, icon: "bug_report", key: "feedback-type-bug" },
                    { value: "idea", label: ForwardingTexts.idea, icon: "lightbulb", key: "feedback-type-idea" },
                    { value: "other", label: ForwardingTexts.other, icon: "chat_bubble", key: "feedback-type-other" }
                ]
            }
            Item { width: 1; height: 16 }
            WordsArea {
                id: words
                objectName: "feedback-words"
                width: parent.width
                minLines: 4
                maxLines: 8
                enabled: !sheet.form.sending
                placeholderText: sheet.form.hint
                text: sheet.form.words
                Component.onCompleted: forceEditFocus()
                onTextChanged: {
                    if (text.length > sheet.form.wordsLimit) {
                        text = text.slice(0, sheet.form.wordsLimit)
                        cursorPosition = text.length
                    }
                    sheet.form.words = text
                }
            }
            Item { width: 1; height: 4 }
            Row {
                objectName: "feedback-sent-with"
                readonly property alias text: sentWith.text
                width: parent.width
                spacing: 6
                KIcon {
                    name: "info"
                    size: 16
                    color: Theme.colors.textMuted
                }
                StyledText {
                    id: sentWith
                    width: parent.width - 22
                    text: sheet.form.sentWith
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.WordWrap
                }
            }
            FormDialogActions {
                width: parent.width
                host: sheet.host
                cancelLabel: ForwardingTexts.cancel
                KButton {
                    objectName: "feedback-send"
                    kind: "filled"
                    text: ForwardingTexts.send
                    enabled: sheet.form.canSend
                    onClicked: sheet.form.send()
                }
            }
        }
    }
}
