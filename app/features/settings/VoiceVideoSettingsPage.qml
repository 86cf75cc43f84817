import QtQuick
import Kavru.Design
import Kavru.Settings

// The voice and video category on a page of its own: "Voice & Video" in
// the bar, the body under it.
Rectangle {
    id: page
    objectName: "settings-page-voice-video"
    required property VoiceVideoBodyFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: flick
    color: Theme.colors.canvas

    PaneHeader {
        id: header
        width: parent.width
        title: VoiceVideoTexts.title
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
        contentHeight: body.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        VoiceVideoSettingsBody {
            id: body
            width: flick.width
            height: implicitHeight
            facade: page.facade
        }
    }
}
