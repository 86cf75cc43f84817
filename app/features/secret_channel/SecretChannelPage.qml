import QtQuick
import Kavru.Design
import Kavru.SecretChannel

// A secret channel opened as a page of its own: the header (back, the name
// after the lock glyph, the reader line; pressing the title opens the
// channel's info in its dialog) above the channel's view.
Item {
    id: page
    objectName: "secret-channel-page"
    required property SecretChannelViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: channelView.primaryFlickable

    Binding {
        target: page.facade
        property: "wide"
        value: !Surfaces.isCompactAt(page)
    }

    // The channel's info, in its dialog (at most 480 wide).
    readonly property Component infoDialog: Qt.createComponent(Qt.resolvedUrl("SecretInfoDialog.qml"))
    Connections {
        target: page.facade
        function onInfoShown(info) {
            Surfaces.showAdaptiveSheet(page, page.infoDialog, { maxWidth: 480, scrollable: false,
                                                                properties: { info: info } })
        }
    }

    PaneHeader {
        id: header
        objectName: "secret-page-header"
        width: parent.width
        title: page.facade.channelName
        subtitle: page.facade.subtitle
        compact: page.facade.wide
        titleTapAction: function() { page.facade.openInfo() }
        backButton: Component {
            KButton {
                objectName: "secret-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: SecretChannelTexts.back
                onClicked: page.facade.back()
            }
        }
        titleMark: null
        leadingPicture: Component {
            KIcon {
                objectName: "secret-page-glyph"
                name: "lock"
                size: 18
                color: Theme.colors.textMuted
            }
        }
        HeaderAction {
            objectName: "secret-page-bell"
            iconName: "notifications_none"
            label: SecretChannelTexts.notifications
        }
    }

    SecretChannelView {
        id: channelView
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        facade: page.facade
    }
}
