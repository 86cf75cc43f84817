import QtQuick
import Kavru.Design
import Kavru.Servers

// A server's shared code: the line about it, then a progress indicator
// while busy, the failure in the error colour, or the code with "Copy
// link", "Share" (where the system has a share sheet) and, in the dialog,
// "Regenerate…" for members who manage the server, and "Send to friends".
FocusScope {
    id: body
    objectName: "invite-body"
    required property ServerInviteFacade facade
    property bool dialog: true
    readonly property int textAlignment: dialog ? Text.AlignLeft : Text.AlignHCenter
    implicitHeight: column.implicitHeight

    // Asks before the old code stops working.
    function askRegenerate() {
        const facade = body.facade
        Surfaces.showConfirm(body, ServersTexts.replaceCodeTitle, ServersTexts.replaceCodeMessage,
                             ServersTexts.replaceCode, { cancelLabel: ServersTexts.cancel },
                             function(confirmed) { if (confirmed && facade) facade.regenerate() })
    }

    Connections {
        target: body.facade
        function onToast(text) { Surfaces.showToast(body, text) }
    }

    Column {
        id: column
        width: body.width
        spacing: 16

        StyledText {
            objectName: "invite-intro"
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: body.textAlignment
            color: Theme.colors.textMuted
            text: body.dialog ? ServersTexts.inviteAnyone : body.facade.pageIntro
        }

        KBusyIndicator {
            objectName: "invite-busy"
            visible: body.facade.busy
            running: visible
            anchors.horizontalCenter: parent.horizontalCenter
        }

        StyledText {
            objectName: "invite-failure"
            visible: !body.facade.busy && body.facade.failure.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: body.textAlignment
            color: Theme.colors.danger
            text: body.facade.failure
        }

        TextEdit {
            objectName: "invite-code"
            visible: !body.facade.busy && body.facade.failure.length === 0 && body.facade.code.length > 0
            width: parent.width
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            horizontalAlignment: body.textAlignment
            font.family: Design.textStyle("pageTitle", 0).family
            font.pixelSize: 28
            font.weight: Font.DemiBold
            font.letterSpacing: 4
            color: Theme.colors.text
            selectionColor: Theme.colors.accentSoft
            selectedTextColor: Theme.colors.text
            text: body.facade.code
        }

        Flow {
            id: buttons
            objectName: "invite-buttons"
            visible: !body.facade.busy && body.facade.failure.length === 0 && body.facade.code.length > 0
            width: parent.width
            spacing: 8
            flow: Flow.LeftToRight
            layoutDirection: Qt.LeftToRight

            KButton {
                id: copyButton
                objectName: "invite-copy"
                kind: "filled"
                text: ServersTexts.copyLink
                width: body.dialog ? implicitWidth : buttons.width
                focus: true
                onClicked: body.facade.copyLink()
            }
            KButton {
                id: shareButton
                objectName: "invite-share"
                kind: "outlined"
                visible: body.facade.shareOffered
                text: ServersTexts.share
                width: body.dialog ? implicitWidth : buttons.width
                onClicked: {
                    const at = shareButton.mapToGlobal(0, 0)
                    body.facade.shareLink(at.x, at.y, shareButton.width, shareButton.height)
                }
            }
            KButton {
                objectName: "invite-regenerate"
                kind: "outlined"
                visible: body.dialog && body.facade.mayRegenerate
                enabled: !body.facade.busy
                text: ServersTexts.regenerateAsk
                onClicked: body.askRegenerate()
            }
        }

        // A fresh list for every link: a replaced code reads the friends
        // again and forgets what was sent.
        Repeater {
            model: buttons.visible ? [body.facade.link] : []
            delegate: SendToFriends {
                required property string modelData
                width: column.width
                dialog: body.dialog
                friends: ServersScreens.sendToFriends(body.facade.serverId, modelData)
            }
        }
    }
}
