import QtQuick
import Kavru.Design
import Kavru.Account

// The blocked people as a page of their own ("/settings/blocked").
AccountPage {
    id: page
    objectName: "blocked-users-screen"
    required property BlockedUsersFacade facade
    property var route
    title: AccountTexts.blockedUsers
    maxWidth: 560
    onBackRequested: page.facade.back()

    BlockedUsersBody {
        facade: page.facade
        width: parent.width
        height: page.height - 56 - 48
    }
}
