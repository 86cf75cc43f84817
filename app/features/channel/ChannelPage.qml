import QtQuick
import Kavru.Design
import Kavru.Channel

// A text channel opened as a page of its own: the header (back, the name
// after its hash glyph, "Members", "Permissions" for those who manage the
// channel and the notifications bell) above the
// channel's view.
Item {
    id: page
    objectName: "channel-page"
    required property ChannelViewFacade facade
    property var route: null
    readonly property Flickable primaryFlickable: channelView.primaryFlickable

    // The page's layout follows its window.
    Binding {
        target: page.facade
        property: "wide"
        value: !Surfaces.isCompactAt(page)
    }

    PaneHeader {
        id: header
        objectName: "channel-page-header"
        width: parent.width
        title: page.facade.channelName
        compact: page.facade.wide
        backButton: Component {
            KButton {
                objectName: "channel-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ChannelTexts.back
                onClicked: page.facade.back()
            }
        }
        titleMark: null
        leadingPicture: Component {
            KIcon {
                objectName: "channel-page-glyph"
                name: "tag"
                size: 18
                color: Theme.colors.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: ChannelTexts.textChannel
            }
        }
        HeaderAction {
            objectName: "channel-page-members"
            iconName: "group"
            label: ChannelTexts.members
            callback: function() { page.facade.openMembers() }
        }
        HeaderAction {
            objectName: "channel-permissions"
            visible: page.facade.permissionsOffered
            iconName: "tune"
            label: ChannelListTexts.permissions
            callback: function() { page.facade.openPermissions() }
        }
        NotificationBell {
            objectName: "channel-page-bell"
            visible: page.facade.levels !== null
            levels: page.facade.levels
            channelId: page.facade.channelId
            channelName: page.facade.channelName
        }
    }

    ChannelView {
        id: channelView
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        facade: page.facade
    }
}
