import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// Who reads a secret channel: the title row with the count, the owner's
// line, the outside door for a non-reader, the failure of the last change,
// "Add readers", one row per reader (the owner first) with its tag or
// "Remove", then "Leave channel" and "Delete channel". A spinner while the
// members load; "Try again" when they could not.
Item {
    id: infoBody
    objectName: "secret-info"
    required property SecretChannelInfo info
    // Opens the add-readers step with the picker (the caller's surface).
    property var openPicker: null
    implicitHeight: column.implicitHeight
    Component.onCompleted: info.load()

    KBusyIndicator {
        objectName: "secret-info-loading"
        visible: infoBody.info.loading
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
    }

    EmptyState {
        objectName: "secret-info-failed"
        visible: infoBody.info.failed
        width: parent.width
        title: SecretChannelTexts.couldNotLoadChannel
        body: SecretChannelTexts.checkConnection
        KButton {
            objectName: "secret-info-retry"
            text: SecretChannelTexts.tryAgain
            onClicked: infoBody.info.load()
        }
    }

    Column {
        id: column
        visible: !infoBody.info.loading && !infoBody.info.failed
        width: parent.width
        spacing: 10

        Row {
            spacing: 10
            KIcon { name: "lock"; size: 24; color: Theme.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
            Column {
                StyledText { textStyle: "labelStrong"; text: infoBody.info.channelName }
                StyledText {
                    objectName: "secret-info-count"
                    textStyle: "caption"
                    color: Theme.colors.textMuted
                    text: infoBody.info.titleLine
                }
            }
        }
        StyledText {
            objectName: "secret-info-owner"
            visible: infoBody.info.ownerLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.textMuted
            text: infoBody.info.ownerLine
        }
        Column {
            visible: infoBody.info.outside
            width: parent.width
            spacing: 8
            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "body"
                text: SecretChannelTexts.outside
            }
            KButton {
                objectName: "secret-add-myself"
                visible: infoBody.info.offersAddMyself
                enabled: !infoBody.info.busy
                kind: "outlined"
                text: SecretChannelTexts.addMyself
                onClicked: infoBody.info.addMyself()
            }
            StyledText {
                visible: infoBody.info.offersAddMyself
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: Theme.colors.textMuted
                text: SecretChannelTexts.newOnly
            }
        }
        StyledText {
            objectName: "secret-info-error"
            visible: infoBody.info.error.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "caption"
            color: Theme.colors.danger
            text: infoBody.info.error
        }
        KButton {
            objectName: "secret-add-readers"
            visible: infoBody.info.offersAddReaders
            enabled: !infoBody.info.busy
            kind: "outlined"
            iconName: "person_add"
            text: SecretChannelTexts.addReaders
            onClicked: if (infoBody.openPicker) infoBody.openPicker(infoBody.info.readerPicker())
        }
        KDivider { width: parent.width }
        Repeater {
            model: infoBody.info.rows
            Item {
                required property var modelData
                objectName: "secret-reader-row-" + modelData.id
                width: column.width
                height: 40
                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - trailing.width - 8
                    elide: Text.ElideRight
                    textStyle: "body"
                    text: modelData.label
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: modelData.owner || modelData.own
                        textStyle: "caption"
                        color: Theme.colors.textMuted
                        text: modelData.owner ? SecretChannelTexts.ownerAlwaysHere : SecretChannelTexts.you
                    }
                    KButton {
                        objectName: "secret-remove-" + modelData.id
                        visible: modelData.removable
                        enabled: !infoBody.info.busy
                        kind: "danger"
                        text: SecretChannelTexts.remove
                        onClicked: Surfaces.showConfirm(infoBody, SecretChannelTexts.removeReader, infoBody.info.removeQuestion(modelData.id),
                                                       SecretChannelTexts.remove, { destructive: true },
                                                       function(yes) { if (yes) infoBody.info.remove(modelData.id) })
                    }
                }
            }
        }
        KButton {
            objectName: "secret-leave-channel"
            visible: infoBody.info.offersLeave
            enabled: !infoBody.info.busy
            kind: "danger"
            text: SecretChannelTexts.leaveChannel
            onClicked: Surfaces.showConfirm(infoBody, SecretChannelTexts.leaveChannel, infoBody.info.leaveQuestion(),
                                           SecretChannelTexts.leave, { destructive: true },
                                           function(yes) { if (yes) infoBody.info.leave() })
        }
        KButton {
            objectName: "secret-delete-channel"
            visible: infoBody.info.offersDelete
            enabled: !infoBody.info.busy
            kind: "danger"
            text: SecretChannelTexts.deleteChannel
            onClicked: Surfaces.showConfirm(infoBody, SecretChannelTexts.deleteChannel, infoBody.info.deleteQuestion(),
                                           SecretChannelTexts.deleteLabel,
                                           { destructive: true, typedName: infoBody.info.channelName },
                                           function(yes) { if (yes) infoBody.info.deleteChannel() })
        }
    }
}
