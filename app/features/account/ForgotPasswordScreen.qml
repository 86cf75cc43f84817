import QtQuick
import Kavru.Design
import Kavru.Account

// The forgot-password screen ("/auth/forgot").
AccountPage {
    id: page
    objectName: "forgot-password-screen"
    required property ForgotPasswordFacade facade
    property var route
    title: AccountTexts.forgotTitle
    onBackRequested: page.facade.back()

    Connections {
        target: page.facade
        function onToast(text, failure) { Surfaces.showToast(page, text, failure) }
    }

    Column {
        id: form
        width: parent.width
        spacing: 16

        StyledText {
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: AccountTexts.forgotLine
        }
        Column {
            width: parent.width
            AccountField {
                id: email
                width: parent.width
                fieldName: "forgot-email"
                label: AccountTexts.email
                leadingIcon: "alternate_email"
                error: page.facade.emailError
                text: page.facade.email
                field.enabled: !page.facade.inflight
                field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
                Component.onCompleted: field.forceActiveFocus()
                onEdited: (text) => page.facade.setEmail(text)
                onAccepted: if (page.facade.canSubmit) { form.forceActiveFocus(); page.facade.submit() }
            }
            KButton {
                objectName: "forgot-create-one"
                visible: page.facade.offerCreate
                kind: "text"
                text: AccountTexts.createOne
                onClicked: page.facade.createAccount()
            }
        }
        StyledText {
            objectName: "forgot-general"
            visible: page.facade.generalLine.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.danger
            text: page.facade.generalLine
        }
        SubmitButton {
            objectName: "forgot-submit"
            visible: !page.facade.waiting
            width: parent.width
            label: AccountTexts.sendCode
            busy: page.facade.inflight
            enabled: page.facade.canSubmit
            onClicked: { form.forceActiveFocus(); page.facade.submit() }
        }
        WaitText {
            objectName: "forgot-wait"
            visible: page.facade.waiting
            text: page.facade.waitText
        }
    }
}
