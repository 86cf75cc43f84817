import QtQuick
import Kavru.Design
import Kavru.Forwarding

// The report sheet: reasons, words, the evidence with its switch and
// preview, "also block", and Send report. It closes with {alsoBlock} once
// the report was sent.
Flickable {
    id: sheet
    objectName: "report-sheet"
    required property ReportFormFacade form
    property var host: null
    implicitWidth: 480
    implicitHeight: frame.implicitHeight
    // The surface's height caps the sheet; the form scrolls inside it.
    height: parent ? Math.min(implicitHeight, parent.height) : implicitHeight
    contentHeight: frame.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Component.onDestruction: form.dispose()

    Connections {
        target: sheet.form
        function onSent(alsoBlock) {
            if (sheet.host)
                sheet.host.finish({ alsoBlock: alsoBlock })
        }
    }

    FormDialogFrame {
        id: frame
        width: sheet.width
        host: sheet.host
        title: sheet.form.title

        Column {
            width: parent.width
            spacing: 4

            StyledText {
                text: ForwardingTexts.whyReport
                textStyle: "subheading"
            }
            Repeater {
                model: sheet.form.reasons
                delegate: KRadioButton {
                    required property var modelData
                    objectName: "report-reason-" + modelData.wire
                    text: modelData.label
                    checked: sheet.form.reason === modelData.wire
                    enabled: !sheet.form.sending
                    onClicked: sheet.form.reason = modelData.wire
                }
            }
            Item { width: 1; height: 8 }
            StyledText {
                text: ForwardingTexts.reportWords
                textStyle: "small"
                color: Theme.colors.textMuted
            }
            WordsArea {
                id: words
                objectName: "report-words"
                width: parent.width
                height: Math.max(56, Math.min(120, implicitHeight))
                enabled: !sheet.form.sending
                text: sheet.form.words
                onTextChanged: {
                    if (text.length > sheet.form.wordsLimit) {
                        text = text.slice(0, sheet.form.wordsLimit)
                        cursorPosition = text.length
                    }
                    sheet.form.words = text
                }
            }

            Column {
                visible: sheet.form.hasEvidence
                width: parent.width
                spacing: 6
                Item { width: 1; height: 4 }
                Item {
                    width: parent.width
                    height: Math.max(evidenceSwitch.height, evidenceTitle.implicitHeight)
                    StyledText {
                        id: evidenceTitle
                        anchors.left: parent.left
                        anchors.right: evidenceSwitch.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.form.evidenceTitle
                        wrapMode: Text.WordWrap
                    }
                    KSwitch {
                        id: evidenceSwitch
                        objectName: "report-evidence-switch"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        checked: sheet.form.includeEvidence
                        enabled: !sheet.form.sending
                        onToggled: sheet.form.includeEvidence = checked
                    }
                }
                StyledText {
                    width: parent.width
                    text: ForwardingTexts.evidenceExplained
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.WordWrap
                }
                Rectangle {
                    objectName: "report-evidence-preview"
                    width: parent.width
                    height: items.implicitHeight + 16
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.colors.border
                    opacity: sheet.form.includeEvidence ? 1 : 0.4
                    Column {
                        id: items
                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 6
                        Repeater {
                            model: sheet.form.evidence
                            delegate: Column {
                                required property var modelData
                                width: items.width
                                StyledText {
                                    width: parent.width
                                    text: modelData.headline
                                    textStyle: "small"
                                    color: Theme.colors.textMuted
                                    elide: Text.ElideRight
                                }
                                StyledText {
                                    visible: modelData.text.length > 0
                                    width: parent.width
                                    text: modelData.text
                                    wrapMode: Text.Wrap
                                }
                                Repeater {
                                    model: modelData.files
                                    delegate: StyledText {
                                        required property string modelData
                                        text: modelData
                                        textStyle: "small"
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Row {
                visible: sheet.form.offersBlock
                spacing: 8
                KCheckBox {
                    id: alsoBlock
                    objectName: "report-also-block"
                    checked: sheet.form.alsoBlock
                    enabled: !sheet.form.sending
                    onToggled: sheet.form.alsoBlock = checked
                    anchors.verticalCenter: parent.verticalCenter
                }
                StyledText {
                    text: sheet.form.alsoBlockLabel
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            StyledText {
                objectName: "report-failure"
                visible: sheet.form.failure.length > 0
                width: parent.width
                text: sheet.form.failure
                color: Theme.colors.danger
                wrapMode: Text.WordWrap
            }

            FormDialogActions {
                width: parent.width
                host: sheet.host
                cancelLabel: ForwardingTexts.cancel
                KButton {
                    objectName: "report-send"
                    kind: "filled"
                    text: ForwardingTexts.sendReport
                    enabled: sheet.form.canSend
                    onClicked: sheet.form.send()
                }
            }
        }
    }
}
