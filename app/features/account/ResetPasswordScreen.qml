import QtQuick
import Kavru.Design
import Kavru.Account

// The reset-password screen ("/auth/reset"): the code, the new password,
// and the view of a cancelled code.
AccountPage {
    id: page
    objectName: "reset-password-screen"
    required property ResetPasswordFacade facade
    property var route
    title: AccountTexts.resetTitle
    onBackRequested: page.facade.back()

    Connections {
        target: page.facade
        function onToast(text, failure) { Surfaces.showToast(page, text, failure) }
    }

    Column {
        id: form
        objectName: "reset-entry"
        visible: !page.facade.destroyed
        width: parent.width
        spacing: 12

        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "bodyLarge"
            text: AccountTexts.sentCodeTo + "\n" + page.facade.email
        }
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: AccountTexts.mostRecentCode
        }
        Column {
            width: parent.width
            spacing: 4
            StyledText { textStyle: "small"; weight: 500; color: Theme.colors.textMuted; text: AccountTexts.code }
            CodeField {
                id: code
                objectName: "reset-code"
                width: parent.width
                error: page.facade.codeError.length > 0
                text: page.facade.code
                enabled: !page.facade.inflight
                Component.onCompleted: forceActiveFocus()
                onTextEdited: page.facade.setCode(text)
                onAccepted: password.field.forceActiveFocus()
            }
            StyledText {
                objectName: "reset-code-error"
                visible: page.facade.codeError.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "caption"
                color: Theme.colors.danger
                text: page.facade.codeError
            }
        }
        KButton {
            objectName: "reset-request-new-code"
            visible: page.facade.offerNewCode || page.facade.resendLine.length === 0
            kind: "text"
            text: AccountTexts.requestNewCode
            onClicked: page.facade.requestNewCode()
        }
        StyledText {
            objectName: "reset-expiry"
            visible: !page.facade.offerNewCode && page.facade.expiryLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.expiryLine
        }
        StyledText {
            objectName: "reset-resend"
            visible: !page.facade.offerNewCode && page.facade.resendLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.resendLine
        }
        AccountField {
            id: password
            width: parent.width
            fieldName: "reset-password"
            label: AccountTexts.newPassword
            help: AccountTexts.atLeast8
            secret: true
            hidden: page.facade.passwordHidden
            error: page.facade.passwordError
            text: page.facade.password
            field.enabled: !page.facade.inflight
            onEdited: (text) => page.facade.setPassword(text)
            onToggleHidden: page.facade.togglePasswordHidden()
            onAccepted: if (page.facade.canSubmit) { form.forceActiveFocus(); page.facade.submit() }
        }
        Rectangle {
            width: parent.width
            height: keeps.height + 24
            radius: 8
            color: Theme.colors.accentSoft
            StyledText {
                id: keeps
                x: 12; y: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                textStyle: "small"
                text: AccountTexts.resetKeepsSessions
            }
        }
        StyledText {
            objectName: "reset-general"
            visible: page.facade.generalLine.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: page.facade.generalLine
        }
        SubmitButton {
            objectName: "reset-submit"
            visible: !page.facade.waiting
            width: parent.width
            label: AccountTexts.resetTitle
            busy: page.facade.inflight
            enabled: page.facade.canSubmit
            onClicked: { form.forceActiveFocus(); page.facade.submit() }
        }
        WaitText {
            objectName: "reset-wait"
            visible: page.facade.waiting
            text: page.facade.waitText
        }
    }

    Column {
        objectName: "reset-cancelled"
        visible: page.facade.destroyed
        width: parent.width
        spacing: 16
        KIcon {
            name: "gpp_bad"
            size: 56
            color: Theme.colors.danger
            anchors.horizontalCenter: parent.horizontalCenter
        }
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "dialogTitle"
            text: AccountTexts.codeCancelledTitle
        }
        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: AccountTexts.codeCancelledBody
        }
        SubmitButton {
            objectName: "reset-cancelled-request"
            width: parent.width
            label: AccountTexts.requestNewCode
            onClicked: page.facade.requestNewCode()
        }
    }
}
