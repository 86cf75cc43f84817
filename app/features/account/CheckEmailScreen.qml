import QtQuick
import Kavru.Design
import Kavru.Account

// The check-email screen ("/auth/verify"): the e-mailed code, its lifetime,
// a new code, and the view of a sign-up that is gone.
AccountPage {
    id: page
    objectName: "check-email-screen"
    required property CheckEmailFacade facade
    property var route
    title: AccountTexts.checkEmailTitle
    centreVertically: true
    onBackRequested: page.facade.back()

    Connections {
        target: page.facade
        function onToast(text, failure) { Surfaces.showToast(page, text, failure) }
    }

    Column {
        id: entry
        objectName: "check-email-entry"
        visible: !page.facade.destroyed
        width: parent.width
        spacing: 0

        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "bodyLarge"
            text: AccountTexts.sentCodeTo + "\n" + page.facade.email
        }
        Item { width: 1; height: 32 }
        CodeField {
            id: code
            objectName: "verify-code"
            width: parent.width
            text: page.facade.code
            enabled: !page.facade.inflight
            focus: true
            Component.onCompleted: forceActiveFocus()
            onTextEdited: page.facade.setCode(text)
            onAccepted: if (page.facade.canVerify) { entry.forceActiveFocus(); page.facade.verify() }
        }
        Item { width: 1; height: 16 }
        SubmitButton {
            objectName: "verify-submit"
            width: parent.width
            label: AccountTexts.verify
            busy: page.facade.inflight
            enabled: page.facade.canVerify
            onClicked: { entry.forceActiveFocus(); page.facade.verify() }
        }
        Item { width: 1; height: 12 }
        StyledText {
            objectName: "verify-line"
            visible: page.facade.codeLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textStyle: page.facade.codeLineDanger ? "bodyDense" : "small"
            color: page.facade.codeLineDanger ? Theme.colors.danger : Theme.colors.textMuted
            text: page.facade.codeLine
        }
        Item { width: 1; height: page.facade.offerNewCode ? 12 : 0 }
        SubmitButton {
            objectName: "verify-send-new-code"
            visible: page.facade.offerNewCode
            width: parent.width
            label: AccountTexts.sendNewCode
            busy: page.facade.resendInflight
            enabled: !page.facade.resendInflight
            onClicked: page.facade.resend()
        }
        StyledText {
            objectName: "expiry-" + page.facade.resendGeneration
            visible: page.facade.expiryLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.expiryLine
        }
        Item { width: 1; height: 16 }
        StyledText {
            objectName: "verify-mail-hint"
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.mailHint
        }
        Item { width: 1; height: 16 }
        KButton {
            objectName: "resend-" + page.facade.resendGeneration
            kind: "text"
            text: page.facade.resendLabel
            enabled: page.facade.canResend
            onClicked: page.facade.resend()
        }
        KButton {
            objectName: "verify-start-over"
            kind: "text"
            text: AccountTexts.wrongAddress
            onClicked: page.facade.startOver()
        }
    }

    Column {
        objectName: "check-email-destroyed"
        visible: page.facade.destroyed
        width: parent.width
        spacing: 0
        KIcon {
            name: "highlight_off"
            size: 56
            color: Theme.colors.danger
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: 16 }
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "dialogTitle"
            text: AccountTexts.signupCancelled
        }
        Item { width: 1; height: 16 }
        StyledText {
            objectName: "check-email-destroyed-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.facade.destroyedText
        }
        Item { width: 1; height: 24 }
        SubmitButton {
            objectName: "check-email-start-over"
            width: parent.width
            label: AccountTexts.startOver
            onClicked: page.facade.startOver()
        }
    }
}
