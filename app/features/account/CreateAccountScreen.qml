import QtQuick
import Kavru.Design
import Kavru.Account

// The create-account screen ("/auth/register").
AuthStage {
    id: page
    objectName: "create-account-screen"
    required property CreateAccountFacade facade
    property var route
    canGoBack: page.facade.canGoBack
    onBackRequested: page.facade.back()
    onThemeToggled: page.facade.toggleTheme()

    Connections {
        target: page.facade
        function onToast(text, failure) { Surfaces.showToast(page, text, failure) }
    }

    Column {
        id: form
        width: parent.width
        spacing: 0

        StyledText { textStyle: "pageTitle"; text: AccountTexts.createAnAccount; width: parent.width; wrapMode: Text.Wrap }
        Item { width: 1; height: 24 }

        AuthNotice {
            objectName: "create-account-mail-failed"
            visible: page.facade.mailNotice
            title: AccountTexts.mailFailedTitle
            body: AccountTexts.mailFailedBody
            warning: true
        }
        AccountField {
            id: email
            width: parent.width
            fieldName: "create-account-email"
            label: AccountTexts.email
            help: AccountTexts.emailHelp
            leadingIcon: "alternate_email"
            error: page.facade.emailError
            field.enabled: !page.facade.inflight
            field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            Component.onCompleted: field.text = page.facade.email
            onEdited: (text) => page.facade.setEmail(text)
            onAccepted: username.field.forceActiveFocus()
        }
        KButton {
            objectName: "create-account-sign-in"
            visible: page.facade.offerSignIn
            kind: "text"
            text: AccountTexts.signIn
            onClicked: page.facade.signIn()
        }
        Item { width: 1; height: 16 }
        AccountField {
            id: username
            width: parent.width
            fieldName: "create-account-username"
            label: AccountTexts.username
            help: AccountTexts.usernameHelp
            leadingIcon: "person_outline"
            error: page.facade.usernameError
            field.enabled: !page.facade.inflight
            Component.onCompleted: field.text = page.facade.username
            onEdited: (text) => {
                const kept = page.facade.setUsername(text)
                if (kept !== text) {
                    field.text = kept
                    field.cursorPosition = kept.length
                }
            }
            onAccepted: password.field.forceActiveFocus()
        }
        StyledText {
            objectName: "create-account-pending"
            visible: page.facade.usernameHint.length > 0
            width: parent.width
            topPadding: 4
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.textMuted
            text: page.facade.usernameHint
        }
        Item { width: 1; height: 16 }
        AccountField {
            id: password
            width: parent.width
            fieldName: "create-account-password"
            label: AccountTexts.password
            help: AccountTexts.atLeast8
            leadingIcon: "key"
            secret: true
            hidden: page.facade.passwordHidden
            error: page.facade.passwordError
            field.enabled: !page.facade.inflight
            Component.onCompleted: field.text = page.facade.password
            onEdited: (text) => page.facade.setPassword(text)
            onToggleHidden: page.facade.togglePasswordHidden()
            onAccepted: page.submit()
        }
        StyledText {
            objectName: "create-account-general"
            visible: page.facade.generalLine.length > 0
            width: parent.width
            topPadding: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.danger
            text: page.facade.generalLine
        }
        Item { width: 1; height: 16 }
        SubmitButton {
            objectName: "create-account-submit"
            visible: !page.facade.waiting
            width: parent.width
            label: AccountTexts.createAccountButton
            busy: page.facade.inflight
            enabled: !page.facade.inflight
            onClicked: page.submit()
        }
        WaitText {
            objectName: "create-account-wait"
            visible: page.facade.waiting
            text: page.facade.waitText
        }
        Item { width: 1; height: 24 }
        Text {
            objectName: "create-account-terms"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            font.family: Design.textStyle("small", 0).family
            font.pixelSize: Design.textStyle("small", 0).size
            color: Theme.colors.textMuted
            linkColor: Theme.colors.accentText
            text: page.facade.termsMarkup
            onLinkActivated: (link) => page.facade.openLegal(link)
            HoverHandler { cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
    }

    function submit() {
        if (page.facade.checksPass())
            form.forceActiveFocus()
        page.facade.submit()
    }
}
