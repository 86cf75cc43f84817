import QtQuick
import Kavru.Design
import Kavru.Servers

// The selected server's column: its name as a header whose title opens the
// server menu and whose back button returns to all servers, then its
// channels (6 skeleton rows until the list is there, a failure bar with
// "Retry" over the rows kept), and at its foot the voice bar of this
// server's voice session.
FocusScope {
    id: column
    objectName: "server-workspace-channels"
    property ServerWorkspaceFacade facade
    property ServerListFacade list
    property bool divider: true
    // The server menu's own entries for the shown server, made again only
    // when another server is shown.
    readonly property string shownServerId: column.facade ? column.facade.serverId : ""
    property ServerMenuFacade serverMenu: null
    onShownServerIdChanged: serverMenu = shownServerId.length > 0 ? ServersScreens.serverMenu(shownServerId) : null
    Component.onCompleted: serverMenu = shownServerId.length > 0 ? ServersScreens.serverMenu(shownServerId) : null

    Connections {
        target: column.serverMenu
        function onToast(text) { Surfaces.showToast(column, text) }
    }

    PaneHeader {
        id: header
        objectName: "server-channels-header"
        width: parent.width
        compact: true
        title: column.facade.serverName
        scrollSource: rows
        titleMenuOnClick: true
        titleMenu: function (context) {
            const workspace = column.facade
            return Servers.serverMenuActions(column, column.list, column.list.serverArgs(workspace.serverId),
                                             { onGone: () => workspace.clearServer(),
                                               onMembers: () => workspace.showMembers(),
                                               menu: column.serverMenu, channelList: workspace.channelList,
                                               creator: workspace })
        }
        backButton: Component {
            KButton {
                objectName: "server-workspace-all-servers"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ServersTexts.allServers
                onClicked: column.facade.clearServer()
            }
        }
    }

    SkeletonRows {
        objectName: "server-channels-skeleton"
        visible: column.facade.channelsPhase === "loading"
        y: header.height
        width: parent.width
        count: 6
        dense: true
    }

    NoticeBar {
        id: failure
        objectName: "server-channels-failure"
        visible: column.facade.channelsPhase === "ready" && column.facade.channelsFailure.length > 0 && !column.facade.channelList
        y: header.height
        width: parent.width
        icon: "wifi_off"
        text: column.facade.channelsFailure
        actionLabel: ServersTexts.retry
        action: function () { column.facade.retryChannels() }
    }

    ListView {
        id: rows
        objectName: "server-channels-list"
        visible: column.facade.channelsPhase === "ready" && !column.facade.channelList
        y: header.height + (failure.visible ? failure.height : 0)
        width: parent.width
        height: voiceBar.y - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: column.facade.channelRows
        delegate: Item {
            id: row
            required property var modelData
            objectName: "channel-row-" + modelData.id
            width: ListView.view.width
            height: 36
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            Accessible.selected: modelData.selected

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                radius: 6
                color: row.modelData.selected ? Theme.colors.accentSoft : tap.containsMouse ? Theme.colors.hover : "transparent"
            }
            KIcon {
                id: glyph
                x: 16
                size: 18
                anchors.verticalCenter: parent.verticalCenter
                name: Servers.channelGlyph(row.modelData.kind)
                color: row.modelData.selected ? Theme.colors.accent : Theme.colors.textMuted
            }
            StyledText {
                anchors.left: glyph.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.name
                elide: Text.ElideRight
                color: row.modelData.selected ? Theme.colors.text : Theme.colors.textMuted
            }
            MouseArea {
                id: tap
                anchors.fill: parent
                hoverEnabled: true
                onClicked: column.facade.openChannel(row.modelData.id)
            }
        }
    }

    // The channel area's list, when the program has one.
    Loader {
        id: channelList
        objectName: "server-channels-view"
        active: !!column.facade.channelList && column.facade.channelListQml.length > 0
        visible: column.facade.channelsPhase === "ready"
        y: header.height
        width: parent.width
        height: voiceBar.y - y
        source: active ? column.facade.channelListQml : ""
        onLoaded: {
            item.facade = Qt.binding(() => column.facade.channelList)
            item.selectedId = Qt.binding(() => column.facade.channelId)
            item.revealId = Qt.binding(() => column.facade.revealChannelId)
            item.opened.connect((id) => column.facade.openChannel(id))
            item.revealed.connect(() => column.facade.clearReveal())
            item.creationAsked.connect((kind) => Servers.showCreateChannel(column, column.facade, kind))
        }
    }

    // The voice area's bar, for this server's session only.
    Loader {
        id: voiceBar
        objectName: "server-channels-voice-bar"
        active: column.facade.voiceBarQml.length > 0
        y: parent.height - height
        width: parent.width - (column.divider ? 1 : 0)
        height: item ? item.height : 0
        Component.onCompleted: {
            if (active)
                setSource(column.facade.voiceBarQml, { screen: column.facade.voiceBar,
                                                       serverId: Qt.binding(() => column.facade.serverId) })
        }
        onLoaded: item.roomAsked.connect((id) => column.facade.openChannel(id))
    }

    Rectangle {
        visible: column.divider
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.colors.border
    }
}
