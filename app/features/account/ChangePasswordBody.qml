import QtQuick
import Kavru.Design
import Kavru.Account

// The change-password form, used by its page and by the settings page.
Column {
    id: body
    objectName: "change-password-body"
    required property ChangePasswordFacade facade
    spacing: 16

    Connections {
        target: body.facade
        function onToast(text, failure) { Surfaces.showToast(body, text, failure) }
        function onManageDevicesRequested() { Surfaces.selectSettingsCategory(body, "devices") }
    }

    AccountField {
        id: current
        width: parent.width
        fieldName: "change-password-current"
        label: AccountTexts.currentPassword
        secret: true
        hidden: body.facade.currentHidden
        error: body.facade.currentError
        text: body.facade.current
        field.enabled: !body.facade.inflight
        onEdited: (text) => body.facade.setCurrent(text)
        onToggleHidden: body.facade.toggleCurrentHidden()
        onAccepted: fresh.field.forceActiveFocus()
    }
    AccountField {
        id: fresh
        width: parent.width
        fieldName: "change-password-new"
        label: AccountTexts.newPassword
        help: AccountTexts.atLeast8
        secret: true
        hidden: body.facade.newHidden
        error: body.facade.newError
        text: body.facade.fresh
        field.enabled: !body.facade.inflight
        onEdited: (text) => body.facade.setFresh(text)
        onToggleHidden: body.facade.toggleNewHidden()
        onAccepted: if (body.facade.canSubmit) { body.forceActiveFocus(); body.facade.submit() }
    }
    StyledText {
        objectName: "change-password-refusal"
        visible: body.facade.refusalLine.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.colors.danger
        text: body.facade.refusalLine
    }
    SubmitButton {
        objectName: "change-password-submit"
        visible: !body.facade.waiting
        width: parent.width
        label: AccountTexts.changePassword
        busy: body.facade.inflight
        enabled: body.facade.canSubmit
        onClicked: { body.forceActiveFocus(); body.facade.submit() }
    }
    WaitText {
        objectName: "change-password-wait"
        visible: body.facade.waiting
        text: body.facade.waitText
    }
    Rectangle {
        width: parent.width
        height: advice.height + 24
        radius: 8
        color: Theme.colors.accentSoft
        Column {
            id: advice
            x: 12; y: 12
            width: parent.width - 24
            spacing: 8
            StyledText {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: "small"
                text: AccountTexts.changeAdvice
            }
            KButton {
                objectName: "change-password-manage-devices"
                kind: "text"
                iconName: "devices"
                text: AccountTexts.manageDevices
                enabled: body.facade.canManageDevices
                onClicked: body.facade.manageDevices()
            }
        }
    }
}
