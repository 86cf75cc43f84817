import QtQuick
import Kavru.Design
import Kavru.Settings

// The storage category on a page of its own: "Storage" in the bar, the
// body under it.
Rectangle {
    id: page
    objectName: "settings-page-storage"
    required property StorageBodyFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: body.list
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: SettingsTexts.storageTitle
        scrollSource: body.list
        backButton: Component {
            KButton {
                objectName: "settings-page-back"
                kind: "icon"
                iconName: "arrow_back"
                width: 40
                height: 40
                onClicked: page.facade.back()
            }
        }
    }
    StorageSettingsBody {
        id: body
        y: header.height
        width: parent.width
        height: parent.height - y
        viewHeight: Math.max(240, height - 24)
        facade: page.facade
    }
}
