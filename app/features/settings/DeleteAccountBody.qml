import QtQuick
import Kavru.Design
import Kavru.Account
import Kavru.Settings

// The account deletion, in its dialog or on its page: what goes and what
// stays, the servers the user owns with their hand-over and deletion, the
// bots that go too, the password and the delete button. Everything it
// shows comes from the facade; it keeps only the password's text and
// whether it is hidden.
Column {
    id: body
    objectName: "delete-account-body"
    required property DeleteAccountFacade facade
    property bool inDialog: false
    // The dialog around it, closed once the account is deleted.
    property var host: null
    property bool passwordHidden: true
    readonly property bool deleted: facade.deleted
    readonly property bool rowsEnabled: !facade.serverBusy && !facade.deleting
    spacing: 0

    onDeletedChanged: if (deleted && inDialog && host) host.finish(true)
    // The page's facade goes with its route; the dialog's with this view.
    Component.onDestruction: if (inDialog) facade.close()

    function askDelete() {
        body.forceActiveFocus()
        Surfaces.showConfirm(body, SettingsTexts.deletionQuestion, SettingsTexts.deletionQuestionBody,
                             SettingsTexts.deleteAccount, { confirmKey: "delete-account-confirm" }, (yes) => {
            if (yes) body.facade.deleteAccount(passwordField.text)
        })
    }
    function askDeleteServer(server) {
        Surfaces.showConfirm(body, SettingsTexts.deletionDeleteServer, SettingsTexts.deletionDeleteServerBody,
                             SettingsTexts.deletionDeleteServer, { typedName: server.name }, (yes) => {
            if (yes) body.facade.deleteServer(server.id)
        })
    }
    function askHandOver(server) {
        Surfaces.showAdaptiveSheet(body, pickerComponent, { maxWidth: 420, properties: {
            heading: body.facade.handOverHeading(server.name), candidates: server.candidates } }, (picked) => {
            if (!picked || !body.visible) return
            Surfaces.showConfirm(body, SettingsTexts.deletionTransferTitle, body.facade.handOverQuestion(picked.name),
                                 SettingsTexts.deletionTransfer, { typedName: server.name }, (yes) => {
                if (yes) body.facade.handOver(server.id, picked.userId)
            })
        })
    }

    component Paragraph: StyledText {
        width: body.width
        wrapMode: Text.Wrap
        color: Theme.colors.textMuted
    }

    Paragraph { objectName: "delete-account-what-goes"; text: SettingsTexts.deletionWhatGoes }
    Item { width: 1; height: 10 }
    Paragraph { text: SettingsTexts.deletionWhatStays }
    Item { width: 1; height: 10 }
    Paragraph { text: SettingsTexts.deletionFinal }
    Item { width: 1; height: 16 }

    SkeletonRows {
        objectName: "delete-account-loading"
        visible: body.facade.loading
        width: body.width
        count: 2
    }
    NoticeBar {
        objectName: "delete-account-load-failed"
        visible: body.facade.loadFailed
        width: body.width
        radius: 8
        text: SettingsTexts.deletionCouldNotLoad
        actionLabel: SettingsTexts.deletionRetry
        action: function () { body.facade.retry() }
    }
    Item { width: 1; height: 16; visible: body.facade.loading || body.facade.loadFailed }

    Column {
        visible: body.facade.servers.length > 0
        width: body.width
        spacing: 8
        SectionLabel { width: parent.width; text: SettingsTexts.deletionOwnedServers; leftInset: 0 }
        Paragraph { text: SettingsTexts.deletionOwnedServersHint; textStyle: "caption" }
        Repeater {
            model: body.facade.servers
            KCard {
                id: card
                required property var modelData
                objectName: "delete-account-server-" + modelData.id
                width: body.width
                padding: 12
                Column {
                    width: parent.width
                    spacing: 8
                    Row {
                        width: parent.width
                        spacing: 10
                        IconAvatar {
                            kind: "server"
                            ownerId: card.modelData.id
                            name: card.modelData.name
                            size: 32
                        }
                        StyledText {
                            width: parent.width - 42 - (spinner.visible ? 28 : 0)
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.modelData.name
                            weight: 600
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        KBusyIndicator {
                            id: spinner
                            objectName: "delete-account-busy-" + card.modelData.id
                            visible: card.modelData.busy
                            running: visible
                            size: 18
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    StyledText {
                        visible: card.modelData.candidates.length === 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        textStyle: "caption"
                        color: Theme.colors.textMuted
                        text: card.modelData.takenDown ? SettingsTexts.deletionTakenDownNote
                                                       : SettingsTexts.deletionAloneNote
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        KButton {
                            objectName: "delete-account-hand-over-" + card.modelData.id
                            visible: card.modelData.candidates.length > 0
                            kind: "outlined"
                            minHeight: 36
                            text: SettingsTexts.deletionHandOver
                            enabled: body.rowsEnabled
                            onClicked: body.askHandOver(card.modelData)
                        }
                        KButton {
                            objectName: "delete-account-delete-server-" + card.modelData.id
                            kind: "danger"
                            text: SettingsTexts.deletionDeleteServer
                            enabled: body.rowsEnabled
                            onClicked: body.askDeleteServer(card.modelData)
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 8 }
    }

    Column {
        visible: body.facade.bots.length > 0
        width: body.width
        spacing: 6
        SectionLabel { width: parent.width; text: SettingsTexts.deletionBots; leftInset: 0 }
        Repeater {
            model: body.facade.bots
            Row {
                required property var modelData
                objectName: "delete-account-bot-" + modelData.id
                width: body.width
                spacing: 6
                StyledText {
                    width: Math.min(implicitWidth, body.width - tag.width - 6)
                    text: parent.modelData.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                BotTag { id: tag; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item { width: 1; height: 12 }
    }

    AccountField {
        id: passwordField
        width: body.width
        fieldName: "delete-account-password"
        label: SettingsTexts.deletionPassword
        help: SettingsTexts.deletionPasswordGuide
        error: body.facade.passwordIncorrect ? SettingsTexts.deletionPasswordIncorrect : ""
        secret: true
        hidden: body.passwordHidden
        field.enabled: !body.facade.deleting
        onEdited: body.facade.passwordEdited()
        onToggleHidden: body.passwordHidden = !body.passwordHidden
    }
    Item { width: 1; height: 12 }
    StyledText {
        objectName: "delete-account-failure"
        visible: body.facade.failure.length > 0
        width: body.width
        wrapMode: Text.Wrap
        color: Theme.colors.danger
        text: body.facade.failure
    }
    Item { width: 1; height: 12; visible: body.facade.failure.length > 0 }
    Item {
        width: body.width
        height: deleteButton.height
        KButton {
            id: deleteButton
            objectName: "delete-account-button"
            anchors.right: parent.right
            kind: "danger"
            text: body.facade.deleting ? SettingsTexts.deletionDeleting : SettingsTexts.deleteAccount
            enabled: body.facade.mayDelete && passwordField.text.length > 0
            onClicked: body.askDelete()
        }
    }

    Component {
        id: pickerComponent
        HandOverPicker {}
    }
}
