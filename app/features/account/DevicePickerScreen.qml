import QtQuick
import Kavru.Design
import Kavru.Account

// The device-limit picker as a page of its own ("/auth/devices").
AccountPage {
    id: page
    objectName: "device-picker-screen"
    required property DevicePickerFacade facade
    property var route
    title: AccountTexts.limitReached
    onBackRequested: page.facade.back()

    DevicePickerBody {
        width: parent.width
        height: page.height - 56 - 48
        facade: page.facade
        inDialog: false
    }
}
