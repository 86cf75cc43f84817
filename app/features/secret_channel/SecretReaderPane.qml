import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// The workspace's side pane beside an open secret channel: "Readers" with
// the count against 50 and, for a manager, "Add readers"; the owner's
// section ("Always here"), then the readers with "Remove".
Item {
    id: pane
    objectName: "secret-reader-pane"
    required property SecretChannelInfo info
    property var openPicker: null
    Component.onCompleted: info.load()

    ContextPaneHeading {
        id: heading
        width: parent.width
        title: SecretChannelTexts.readers
        subtitle: pane.info.countLine
        HeaderAction {
            objectName: "reader-pane-add"
            visible: pane.info.offersAddReaders
            iconName: "person_add"
            label: SecretChannelTexts.addReaders
            callback: pane.info.busy ? null : function() { if (pane.openPicker) pane.openPicker(pane.info.readerPicker()) }
        }
    }

    SkeletonRows {
        objectName: "reader-pane-skeleton"
        visible: pane.info.loading
        anchors.top: heading.bottom
        width: parent.width
        count: 4
        dense: true
    }

    Flickable {
        visible: !pane.info.loading
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: list.implicitHeight
        clip: true
        Column {
            id: list
            width: parent.width
            StyledText {
                objectName: "reader-pane-error"
                visible: pane.info.error.length > 0
                x: 16
                width: parent.width - 32
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: Theme.colors.danger
                text: pane.info.error
            }
            Repeater {
                model: pane.info.rows
                Column {
                    required property var modelData
                    required property int index
                    width: list.width
                    SectionLabel {
                        visible: modelData.owner
                        width: parent.width
                        dense: true
                        text: SecretChannelTexts.owner
                    }
                    SectionLabel {
                        visible: !modelData.owner && (index === 0 || pane.info.rows[index - 1].owner)
                        width: parent.width
                        dense: true
                        text: pane.info.sectionLine
                    }
                    Item {
                        objectName: "reader-pane-row-" + modelData.id
                        width: parent.width
                        height: 40
                        StyledText {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 32 - trailing.width
                            elide: Text.ElideRight
                            textStyle: "body"
                            text: modelData.label
                        }
                        Row {
                            id: trailing
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            StyledText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: modelData.owner
                                textStyle: "caption"
                                color: Theme.colors.textMuted
                                text: SecretChannelTexts.alwaysHere
                            }
                            KButton {
                                objectName: "reader-pane-remove-" + modelData.id
                                visible: modelData.removable
                                enabled: !pane.info.busy
                                kind: "danger"
                                text: SecretChannelTexts.remove
                                onClicked: Surfaces.showConfirm(pane, SecretChannelTexts.removeReader,
                                                               pane.info.removeQuestion(modelData.id),
                                                               SecretChannelTexts.remove, { destructive: true },
                                                               function(yes) { if (yes) pane.info.remove(modelData.id) })
                            }
                        }
                    }
                }
            }
        }
    }
}
