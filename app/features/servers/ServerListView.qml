import QtQuick
import Kavru.Design
import Kavru.Servers

// The server list by its state: skeleton rows while loading (6 in the
// column, 3 on the page), then the failure bar with "Retry" above the
// rows, or the empty state. The list always scrolls; the page form pulls
// to refresh.
Item {
    id: view
    objectName: "server-list-view"
    property ServerListFacade facade
    // The workspace's servers column (dense) or the compact page.
    property bool dense: false
    property var openAction: null
    // function(serverId) -> the row's verbs
    property var rowActions: null
    readonly property Flickable flickable: list

    SkeletonRows {
        objectName: "server-list-skeleton"
        visible: view.facade.phase === "loading"
        width: parent.width
        count: view.dense ? 6 : 3
        dense: view.dense
    }

    NoticeBar {
        id: failure
        objectName: "server-list-failure"
        visible: view.facade.phase === "ready" && view.facade.failureText.length > 0
        width: parent.width
        icon: "wifi_off"
        text: view.facade.failureText
        actionLabel: ServersTexts.retry
        action: function () { view.facade.refresh() }
    }

    ListView {
        id: list
        objectName: "server-list"
        visible: view.facade.phase === "ready"
        y: failure.visible ? failure.height : 0
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: view.dense ? Flickable.StopAtBounds : Flickable.DragOverBounds
        onDragEnded: if (!view.dense && contentY - originY < -64) view.facade.refresh()
        model: view.facade.entries
        delegate: Loader {
            id: slot
            required property int index
            required property var modelData
            width: ListView.view.width
            readonly property bool last: index === list.count - 1
            sourceComponent: modelData.takenDown ? takenDown : openable
            Component {
                id: openable
                ServerRowTile {
                    serverId: slot.modelData.id
                    name: slot.modelData.name
                    initials: slot.modelData.initials
                    mentions: slot.modelData.mentions
                    dense: view.dense
                    divider: !slot.last
                    openAction: view.openAction
                    rowActions: typeof view.rowActions === "function" ? () => view.rowActions(slot.modelData.id) : null
                }
            }
            Component {
                id: takenDown
                TakenDownServerTile {
                    serverId: slot.modelData.id
                    name: slot.modelData.name
                    initials: slot.modelData.initials
                    line: slot.modelData.line
                    dense: view.dense
                    divider: !slot.last
                    tapAction: () => Servers.showTakenDownServer(view, view.facade, serverId, name)
                    rowActions: () => [{ label: ServersTexts.deleteServer, icon: "delete", key: "taken-down-row-delete",
                                         destructive: true,
                                         action: () => Servers.confirmDeleteServer(view, view.facade, serverId, name) }]
                }
            }
        }

        EmptyState {
            objectName: "server-list-empty"
            visible: view.facade.empty
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 380)
            compact: view.dense
            title: ServersTexts.emptyTitle
            body: ServersTexts.emptyBody
            KButton {
                objectName: "server-list-join"
                kind: "filled"
                text: ServersTexts.joinServer
                onClicked: Servers.showJoinServer(view, "")
            }
            KButton {
                objectName: "server-list-create"
                kind: "outlined"
                text: ServersTexts.createServer
                onClicked: Servers.showCreateServer(view)
            }
        }
    }
}
