import QtQuick
import Kavru.Design
import Kavru.Account

// The sign-in screen ("/auth").
AuthStage {
    id: page
    objectName: "sign-in-screen"
    required property SignInFacade facade
    property var route
    canGoBack: page.facade.canGoBack
    onBackRequested: page.facade.back()
    onThemeToggled: page.facade.toggleTheme()
    // The picker's dialog while it is open.
    property var pickerDialog: null

    // The picker stands over this screen: when a sign-in replaces the
    // screen (the take-over succeeded), it goes with it.
    Component.onDestruction: closePicker()
    function closePicker() {
        const dialog = pickerDialog
        pickerDialog = null
        if (dialog) dialog.finish(undefined)
    }

    // Each dialog's picker goes back to the screen when the dialog closes.
    function openPickerDialog(picker) {
        const facade = page.facade
        page.pickerDialog = Surfaces.showAdaptiveSheet(page, pickerBody, {
            properties: { facade: picker, inDialog: true },
            maxWidth: 480, barrierDismissible: false, scrollable: false },
            function () {
                page.pickerDialog = null
                facade.releasePicker(picker)
            })
    }

    Connections {
        target: page.facade
        function onToast(text, failure) { Surfaces.showToast(page, text, failure) }
        function onDeviceLimitReached() {
            if (Design.isCompact(page.width, page.height))
                page.facade.openPickerPage()
            else
                page.openPickerDialog(page.facade.makePicker())
        }
    }
    Component {
        id: pickerBody
        DevicePickerBody {}
    }

    Column {
        id: form
        width: parent.width
        spacing: 0

        StyledText { textStyle: "pageTitle"; text: AccountTexts.signIn; width: parent.width; wrapMode: Text.Wrap }
        Item { width: 1; height: 24 }

        AuthNotice {
            objectName: "sign-in-arrival"
            visible: page.facade.hasArrival
            title: page.facade.arrivalTitle
            body: page.facade.arrivalBody
            warning: page.facade.arrivalWarning
        }

        Column {
            visible: page.facade.suspended
            width: parent.width
            AuthNotice {
                objectName: "sign-in-suspended"
                title: AccountTexts.suspendedTitle
                body: page.facade.suspendedBody
                warning: true
            }
            SupportLine { anchors.horizontalCenter: parent.horizontalCenter }
            Item { width: 1; height: 16 }
        }

        AccountField {
            id: email
            width: parent.width
            fieldName: "sign-in-email"
            label: AccountTexts.email
            leadingIcon: "alternate_email"
            error: page.facade.emailError
            text: page.facade.email
            field.enabled: !page.facade.inflight
            field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText
            onEdited: (text) => page.facade.setEmail(text)
            onAccepted: password.field.forceActiveFocus()
        }
        KButton {
            objectName: "sign-in-create-one"
            visible: page.facade.offerCreate
            kind: "text"
            text: AccountTexts.createOne
            onClicked: page.facade.createAccount(true)
        }
        Item { width: 1; height: 16 }
        AccountField {
            id: password
            width: parent.width
            fieldName: "sign-in-password"
            label: AccountTexts.password
            leadingIcon: "key"
            secret: true
            hidden: page.facade.passwordHidden
            error: page.facade.passwordError
            text: page.facade.password
            field.enabled: !page.facade.inflight
            onEdited: (text) => page.facade.setPassword(text)
            onToggleHidden: page.facade.togglePasswordHidden()
            onAccepted: { form.forceActiveFocus(); page.facade.submit() }
        }
        Item { width: 1; height: 8 }
        KButton {
            objectName: "sign-in-forgot"
            kind: "text"
            anchors.right: parent.right
            text: AccountTexts.forgotLink
            onClicked: page.facade.forgotPassword()
        }
        StyledText {
            objectName: "sign-in-general"
            visible: page.facade.generalLine.length > 0
            width: parent.width
            topPadding: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "small"
            color: Theme.colors.danger
            text: page.facade.generalLine
        }
        Item { width: 1; height: 16 }
        SubmitButton {
            objectName: "sign-in-submit"
            visible: !page.facade.waiting
            width: parent.width
            label: AccountTexts.signIn
            busy: page.facade.inflight
            enabled: !page.facade.inflight
            onClicked: { form.forceActiveFocus(); page.facade.submit() }
        }
        WaitText {
            objectName: "sign-in-wait"
            visible: page.facade.waiting
            text: page.facade.waitText
        }
        Item { width: 1; height: 24 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 0
            StyledText {
                textStyle: "bodyDense"
                color: Theme.colors.textMuted
                text: AccountTexts.newToKavru
                anchors.verticalCenter: parent.verticalCenter
            }
            KButton {
                objectName: "sign-in-create-account"
                kind: "text"
                text: AccountTexts.createAnAccount
                onClicked: page.facade.createAccount(false)
            }
        }
    }
}
