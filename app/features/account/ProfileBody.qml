import QtQuick
import QtQuick.Templates as T
import Kavru.Design
import Kavru.Account

// The own profile editor: photo, handle, display name and bio with their
// counters, Save, who can see the profile and appearing offline. Shown by
// the settings workspace and by `ProfilePage`.
Item {
    id: body
    objectName: "profile-body"
    required property ProfileFacade facade
    implicitHeight: body.facade.loading || body.facade.failed ? 240 : column.height + 48

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
        function onFieldsReset() {
            nameField.text = Qt.binding(() => body.facade.nameText)
            bioField.text = Qt.binding(() => body.facade.bioText)
        }
        function onCropperOpened(cropper) {
            // The cropper closes its sheet with true once it has finished (used
            // or cancelled), and is let go of right after; any other close
            // leaves it unfinished and still there to cancel.
            Surfaces.showAdaptiveSheet(body, cropperSheet, { maxWidth: 480, barrierDismissible: false,
                                                             properties: { cropper: cropper } },
                                       function(finished) { if (finished !== true) cropper.cancel() })
        }
    }

    Component { id: cropperSheet; PictureCropperSheet {} }

    KBusyIndicator {
        objectName: "profile-loading"
        visible: body.facade.loading
        running: visible
        size: 32
        anchors.centerIn: parent
    }

    Column {
        objectName: "profile-load-failed"
        visible: !body.facade.loading && body.facade.failed
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: ProfileTexts.loadFailed
        }
        Item { width: 1; height: 4 }
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: body.facade.failureLine
        }
        Item { width: 1; height: 8 }
        KButton {
            objectName: "profile-try-again"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "text"
            text: ProfileTexts.tryAgain
            onClicked: body.facade.load()
        }
    }

    Column {
        id: column
        visible: !body.facade.loading && !body.facade.failed
        y: 24
        width: parent.width

        UserAvatar {
            objectName: "profile-avatar"
            anchors.horizontalCenter: parent.horizontalCenter
            userId: body.facade.userId
            name: body.facade.avatarName
            size: 96
        }
        Item { width: 1; height: 12 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            KButton {
                objectName: "avatar_set_button"
                visible: body.facade.canPickPhoto
                kind: "outlined"
                text: body.facade.photoButtonText
                enabled: !body.facade.pictureBusy
                onClicked: body.facade.pickPhoto()
            }
            KButton {
                objectName: "avatar_remove_button"
                visible: body.facade.hasPhoto
                kind: "text"
                text: ProfileTexts.removePhoto
                enabled: !body.facade.pictureBusy
                onClicked: body.facade.removePhoto()
            }
        }
        Item { width: 1; height: 24 }
        StyledText {
            objectName: "permanent_handle_line"
            x: 24
            width: parent.width - 48
            textStyle: "body"
            elide: Text.ElideRight
            text: body.facade.handleLine
        }
        Item { width: 1; height: 16 }

        Column {
            x: 24
            width: parent.width - 48
            spacing: 4
            StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: ProfileTexts.displayName }
            KTextField {
                id: nameField
                objectName: "display_name_field"
                width: parent.width
                text: body.facade.nameText
                enabled: !body.facade.saving
                error: body.facade.nameOver
                Accessible.name: ProfileTexts.displayName
                onTextEdited: body.facade.nameText = text
                Keys.onReturnPressed: if (body.facade.canSave) body.facade.save()
                Keys.onEnterPressed: if (body.facade.canSave) body.facade.save()
            }
            Item {
                width: parent.width
                height: nameCounter.height
                StyledText {
                    width: parent.width - nameCounter.width - 8
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.Wrap
                    text: ProfileTexts.displayNameHint
                }
                StyledText {
                    id: nameCounter
                    objectName: "display_name_counter"
                    anchors.right: parent.right
                    textStyle: "small"
                    color: body.facade.nameOver ? Theme.colors.danger : Theme.colors.textMuted
                    text: body.facade.nameCounter
                }
            }
        }
        Item { width: 1; height: 16 }

        Column {
            x: 24
            width: parent.width - 48
            spacing: 4
            StyledText { textStyle: "small"; color: Theme.colors.textMuted; text: ProfileTexts.bio }
            T.TextArea {
                id: bioField
                objectName: "bio_field"
                width: parent.width
                text: body.facade.bioText
                height: Math.max(44, Math.min(contentHeight, 4 * Design.lineBox("body")) + topPadding + bottomPadding)
                padding: 12
                wrapMode: TextEdit.Wrap
                enabled: !body.facade.saving
                font: Design.font("body")
                color: Theme.colors.text
                selectionColor: Theme.colors.accentSoft
                selectedTextColor: Theme.colors.text
                Accessible.name: ProfileTexts.bio
                onTextChanged: if (body.facade.bioText !== text) body.facade.bioText = text
                background: Rectangle {
                    radius: 8
                    color: Theme.colors.surface
                    border.width: bioField.activeFocus ? 2 : 1
                    border.color: body.facade.bioOver ? Theme.colors.danger
                                  : bioField.activeFocus ? Theme.colors.accent : Theme.colors.border
                }
            }
            Item {
                width: parent.width
                height: bioCounter.height
                StyledText {
                    width: parent.width - bioCounter.width - 8
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.Wrap
                    text: ProfileTexts.bioHint
                }
                StyledText {
                    id: bioCounter
                    objectName: "bio_counter"
                    anchors.right: parent.right
                    textStyle: "small"
                    color: body.facade.bioOver ? Theme.colors.danger : Theme.colors.textMuted
                    text: body.facade.bioCounter
                }
            }
        }
        Item { width: 1; height: 16 }

        KButton {
            objectName: "profile-save"
            x: 24
            kind: "filled"
            text: body.facade.saving ? "" : ProfileTexts.save
            Accessible.name: ProfileTexts.save
            enabled: body.facade.canSave
            onClicked: { forceActiveFocus(); body.facade.save() }
            KBusyIndicator {
                objectName: "profile-save-busy"
                visible: body.facade.saving
                running: visible
                size: 22
                lineWidth: 2
                anchors.centerIn: parent
            }
        }
        Item { width: 1; height: 32 }

        StyledText {
            x: 24
            width: parent.width - 48
            textStyle: "itemTitle"
            text: ProfileTexts.whoCanSee
        }
        KRadioButton {
            objectName: "avatar_visibility_friends"
            x: 12
            width: parent.width - 24
            text: ProfileTexts.friendsOnly
            checkable: false
            autoExclusive: false
            checked: !body.facade.everyone
            onClicked: body.facade.chooseVisibility(false)
        }
        KRadioButton {
            objectName: "avatar_visibility_public"
            x: 12
            width: parent.width - 24
            text: ProfileTexts.everyone
            checkable: false
            autoExclusive: false
            checked: body.facade.everyone
            onClicked: body.facade.chooseVisibility(true)
        }
        StyledText {
            objectName: "avatar_visibility_line"
            x: 24
            width: parent.width - 48
            topPadding: 4
            textStyle: "small"
            color: Theme.colors.textMuted
            wrapMode: Text.Wrap
            text: body.facade.visibilityLine
        }
        Item { width: 1; height: 24 }

        Item {
            width: parent.width
            height: Math.max(switchTexts.height, offlineSwitch.height) + 16
            Column {
                id: switchTexts
                x: 24
                width: parent.width - 48 - offlineSwitch.width - 12
                anchors.verticalCenter: parent.verticalCenter
                StyledText { width: parent.width; textStyle: "body"; text: ProfileTexts.appearOffline; wrapMode: Text.Wrap }
                StyledText {
                    width: parent.width
                    textStyle: "small"
                    color: Theme.colors.textMuted
                    wrapMode: Text.Wrap
                    text: ProfileTexts.appearOfflineHint
                }
            }
            KSwitch {
                id: offlineSwitch
                objectName: "appear_offline_switch"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                checked: body.facade.appearOffline
                Accessible.name: ProfileTexts.appearOffline
                onToggled: {
                    body.facade.setAppearOffline(checked)
                    checked = Qt.binding(() => body.facade.appearOffline)
                }
            }
        }
    }
}
