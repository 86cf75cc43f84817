import QtQuick
import Kavru.Design
import Kavru.Settings

// The account deletion on a page of its own (a compact window): the title
// in the bar, the body centred and at most 560 wide.
Rectangle {
    id: page
    objectName: "delete-account-page"
    required property DeleteAccountFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: flick
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: SettingsTexts.deleteAccount
        scrollSource: flick
        backButton: Component {
            KButton {
                objectName: "delete-account-back"
                kind: "icon"
                iconName: "arrow_back"
                width: 40
                height: 40
                onClicked: page.facade.back()
            }
        }
    }
    Flickable {
        id: flick
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: body.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        DeleteAccountBody {
            id: body
            y: 16
            width: Math.min(flick.width - 32, 560)
            x: (flick.width - width) / 2
            facade: page.facade
        }
    }
}
