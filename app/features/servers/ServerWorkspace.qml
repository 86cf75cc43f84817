import QtQuick
import Kavru.Design
import Kavru.Servers

// The desktop server workspace: the servers column while no server is
// selected; then the server's channels column (240 wide), the open
// channel and, when open, the members pane. Docked from 960 logical pixels
// (the pane a column of its own), split from 720 (the pane over the
// content's right edge), single below (one area: the channel list, or the
// open channel with a back button and Escape back to the list).
Item {
    id: workspace
    objectName: "server-workspace"
    property ServerWorkspaceFacade facade
    property ServerListFacade list
    readonly property string layout: facade.layoutFor(width)
    readonly property bool single: layout === "single"
    readonly property bool serversShown: !facade.hasServer
    readonly property bool channelsShown: facade.hasServer && (!single || !facade.hasChannel)
    readonly property bool contentShown: facade.hasServer && (!single || facade.hasChannel)
    readonly property real columnWidth: single ? width : 240

    onLayoutChanged: facade.setLayout(layout)
    Component.onCompleted: facade.setLayout(layout)

    Connections {
        target: workspace.facade
        function onToast(text) { Surfaces.showToast(workspace, text) }
    }

    Keys.onEscapePressed: (event) => {
        if (workspace.single && workspace.facade.hasChannel && event.modifiers === Qt.NoModifier) {
            workspace.facade.clearChannel()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.colors.canvas }

    // ------------------------------------------------------------ servers
    FocusScope {
        id: serversColumn
        objectName: "server-workspace-servers"
        visible: workspace.serversShown
        width: workspace.columnWidth
        height: parent.height

        PaneHeader {
            id: serversHeader
            width: parent.width
            title: ServersTexts.servers
            compact: true
            scrollSource: serversList.flickable
            HeaderAction {
                objectName: "server-workspace-add"
                iconName: "add"
                label: ServersTexts.joinOrCreate
                callback: function () {
                    Surfaces.showRowActions(serversHeader, Servers.joinOrCreateActions(workspace),
                                            { at: Surfaces.tapAnchor(serversHeader, Qt.point(serversHeader.width - 24, serversHeader.height)) })
                }
            }
        }
        ServerListView {
            id: serversList
            y: serversHeader.height
            width: parent.width
            height: parent.height - y
            facade: workspace.list
            dense: true
            openAction: function (id) { workspace.facade.selectServer(id) }
            rowActions: function (id) { return Servers.serverActions(workspace, workspace.list, workspace.list.serverArgs(id), {}) }
        }
        Rectangle {
            visible: !workspace.single
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.colors.border
        }
    }

    StyledText {
        objectName: "server-workspace-pick-server"
        visible: workspace.serversShown && !workspace.single
        x: workspace.columnWidth + (workspace.width - workspace.columnWidth - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, workspace.width - workspace.columnWidth - 32)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.colors.textMuted
        text: ServersTexts.pickServer
    }

    // ------------------------------------------------------------ channels
    ServerChannelsColumn {
        id: channelsColumn
        visible: workspace.channelsShown
        width: workspace.columnWidth
        height: parent.height
        facade: workspace.facade
        list: workspace.list
        divider: !workspace.single
    }

    // ------------------------------------------------------------ content
    FocusScope {
        id: content
        objectName: "server-workspace-content"
        visible: workspace.contentShown
        x: workspace.single ? 0 : workspace.columnWidth
        // Only a docked pane takes room; otherwise it lies over the content.
        width: workspace.width - x - (workspace.layout === "docked" && contextHolder.visible ? contextHolder.width : 0)
        height: parent.height

        StyledText {
            objectName: "server-workspace-pick-channel"
            visible: !workspace.facade.hasChannel
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 32)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.textMuted
            text: ServersTexts.pickChannel
        }

        Item {
            objectName: "server-channel-" + workspace.facade.channelId
            visible: workspace.facade.hasChannel
            anchors.fill: parent

            PaneHeader {
                id: channelHeader
                width: parent.width
                compact: true
                title: workspace.facade.channelName
                backButton: workspace.single ? channelsBack : null
                leadingPicture: Component {
                    KIcon {
                        size: 18
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        name: Servers.channelGlyph(workspace.facade.channelKind)
                        Accessible.ignored: false
                        Accessible.name: workspace.facade.channelKind
                    }
                }
                HeaderAction {
                    objectName: "server-members-toggle"
                    iconName: "group"
                    label: ServersTexts.members
                    active: workspace.facade.membersShown
                    callback: function () { workspace.facade.toggleContext() }
                }
            }
            // The channel's own view, made by the area that owns it.
            Loader {
                id: channelPane
                objectName: "server-channel-pane"
                anchors.top: channelHeader.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                active: workspace.facade.channelPane !== null
                Component.onCompleted: channelPane.load()
                Connections {
                    target: workspace.facade
                    function onChannelPaneChanged() { channelPane.load() }
                }
                function load() {
                    if (workspace.facade.channelPane)
                        setSource(workspace.facade.channelPaneQml, { facade: workspace.facade.channelPane })
                    else
                        source = ""
                }
            }
            // Where a secret channel or voice room goes.
            StyledText {
                objectName: "server-channel-body"
                visible: !channelPane.active
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.textMuted
                text: ServersTexts.channelSoon
            }
        }
        Component {
            id: channelsBack
            KButton {
                objectName: "server-channel-back"
                kind: "icon"
                iconName: "chevron_left"
                hoverLabel: ServersTexts.channels
                onClicked: workspace.facade.clearChannel()
            }
        }
    }

    // ------------------------------------------------------------ context pane
    Item {
        id: contextHolder
        objectName: "server-workspace-context"
        visible: workspace.facade.hasServer && workspace.facade.contextOpen
        width: 240
        height: parent.height
        anchors.right: parent.right
        z: workspace.layout === "docked" ? 0 : 2

        Loader {
            anchors.fill: parent
            active: contextHolder.visible
            sourceComponent: ContextPane {
                docked: workspace.layout === "docked"
                closeAction: function () { workspace.facade.closeContext() }
                ServerContextPane {
                    anchors.fill: parent
                    facade: workspace.facade
                }
            }
        }
    }
}
