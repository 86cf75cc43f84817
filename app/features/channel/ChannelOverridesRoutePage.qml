import QtQuick
import Kavru.Design
import Kavru.Channel

// A channel's permission exceptions opened as a page of their own: the
// exceptions page with a back button.
ChannelOverridesPage {
    id: routePage
    property var route: null

    backButton: Component {
        KButton {
            objectName: "channel-overrides-back"
            kind: "icon"
            iconName: "chevron_left"
            hoverLabel: ChannelTexts.back
            onClicked: routePage.facade.back()
        }
    }
}
