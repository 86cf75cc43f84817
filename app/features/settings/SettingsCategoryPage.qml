import QtQuick
import Kavru.Design
import Kavru.Settings

// A small category on a page of its own (the list's rows push it): its
// label in the bar, its body under it.
Rectangle {
    id: page
    objectName: "settings-page-" + page.facade.category
    required property PreferenceBodyFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: flick
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.title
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
        PreferenceBody {
            id: body
            width: Math.min(flick.width, 720)
            facade: page.facade
        }
    }
}
