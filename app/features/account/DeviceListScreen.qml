import QtQuick
import Kavru.Design
import Kavru.Account

// The device list as a screen ("/settings/devices").
AccountPage {
    id: page
    objectName: "device-list-screen"
    required property DeviceListFacade facade
    property var route
    title: AccountTexts.devices
    maxWidth: 560
    onBackRequested: page.facade.back()

    DeviceListBody {
        width: parent.width
        height: page.height - 56 - 48
        facade: page.facade
    }
}
