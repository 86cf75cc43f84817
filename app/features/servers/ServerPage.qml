import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers/{id}": the server's live name with "Members" and the server
// settings menu over its channels (skeleton rows until they are there, a
// failure bar with "Retry" over the rows kept).
Rectangle {
    id: page
    objectName: "server-page"
    required property ServerPageFacade facade
    property var route: null
    readonly property bool compact: Design.isCompact(width, height)
    readonly property Flickable primaryFlickable: rows
    // The server menu's own entries for this server.
    readonly property ServerMenuFacade serverMenu: ServersScreens.serverMenu(facade.serverId)
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => { if (page.facade) page.facade.load() })

    Connections {
        target: page.facade
        function onToast(text) { Surfaces.showToast(page, text) }
    }
    Connections {
        target: page.serverMenu
        function onToast(text) { Surfaces.showToast(page, text) }
    }

    PaneHeader {
        id: header
        width: parent.width
        title: page.facade.serverName
        scrollSource: rows
        backButton: Component {
            KButton {
                objectName: "server-page-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ShellTexts.back
                onClicked: page.facade.back()
            }
        }
        HeaderAction {
            objectName: "server-page-members"
            iconName: "group"
            label: ServersTexts.members
            callback: function () { page.facade.openMembers() }
        }
        HeaderAction {
            id: overflow
            objectName: "server-page-settings"
            iconName: "more_vert"
            label: ServersTexts.serverSettings
            callback: function () {
                const facade = page.facade
                Surfaces.showActionsMenu(overflow, Servers.serverMenuActions(page, facade, facade.serverArgs(),
                                                                             { onGone: () => facade.closeAfterGone(),
                                                                               menu: page.serverMenu,
                                                                               channelList: facade.channelList,
                                                                               creator: facade }))
            }
        }
    }

    SkeletonRows {
        objectName: "server-page-skeleton"
        visible: page.facade.channelsPhase === "loading"
        y: header.height
        width: parent.width
        count: page.compact ? 3 : 6
    }

    NoticeBar {
        id: failure
        objectName: "server-page-failure"
        visible: page.facade.channelsPhase === "ready" && page.facade.channelsFailure.length > 0
                 && !page.facade.channelList
        y: header.height
        width: parent.width
        icon: "wifi_off"
        text: page.facade.channelsFailure
        actionLabel: ServersTexts.retry
        action: function () { page.facade.retryChannels() }
    }

    ListView {
        id: rows
        objectName: "server-page-channels"
        visible: page.facade.channelsPhase === "ready" && !page.facade.channelList
        y: header.height + (failure.visible ? failure.height : 0)
        width: parent.width
        height: parent.height - y
        clip: true
        model: page.facade.channelRows
        delegate: Item {
            id: row
            required property var modelData
            objectName: "channel-row-" + modelData.id
            width: ListView.view.width
            height: 44
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            Rectangle {
                anchors.fill: parent
                color: tap.containsMouse ? Theme.colors.hover : "transparent"
            }
            KIcon {
                id: glyph
                x: 16
                size: 18
                anchors.verticalCenter: parent.verticalCenter
                name: Servers.channelGlyph(row.modelData.kind)
            }
            StyledText {
                anchors.left: glyph.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.name
                elide: Text.ElideRight
            }
            MouseArea {
                id: tap
                anchors.fill: parent
                hoverEnabled: true
                onClicked: page.facade.openChannel(row.modelData.id)
            }
        }
    }

    // The channel area's list, when the program has one: its rows open the
    // channels over the server and its dialogs ask new channels' names.
    Loader {
        objectName: "server-page-channel-list"
        active: !!page.facade.channelList && page.facade.channelListQml.length > 0
        visible: page.facade.channelsPhase === "ready"
        y: header.height
        width: parent.width
        height: parent.height - y
        source: active ? page.facade.channelListQml : ""
        onLoaded: {
            item.facade = Qt.binding(() => page.facade.channelList)
            item.opened.connect((id) => page.facade.openChannel(id))
            item.creationAsked.connect((kind) => Servers.showCreateChannel(page, page.facade, kind))
        }
    }
}
