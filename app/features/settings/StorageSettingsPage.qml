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
    readonly property Flickable primaryFlickable: flick
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: SettingsTexts.storageTitle
        scrollSource: flick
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
    Flickable {
        id: flick
        y: header.height
        width: parent.width
        height: parent.height - y
        contentHeight: body.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        StorageSettingsBody {
            id: body
            width: Math.min(flick.width, 720)
            viewHeight: Math.max(240, flick.height - 24)
            facade: page.facade
        }
    }
}
