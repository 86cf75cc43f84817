import QtQuick
import Kavru.Design
import Kavru.Account

// The change-password screen ("/settings/password").
AccountPage {
    id: page
    objectName: "change-password-screen"
    required property ChangePasswordFacade facade
    property var route
    title: AccountTexts.changePassword
    onBackRequested: page.facade.back()

    ChangePasswordBody {
        width: parent.width
        facade: page.facade
    }
}
