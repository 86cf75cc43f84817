import QtQuick
import Kavru.Design
import Kavru.Shell
import Kavru.Servers

// "/servers": in a compact window the header "Servers" with the command
// menu and the join or create verbs over the server list; otherwise the
// desktop server workspace. It asks the list holder to load after its
// first frame.
Rectangle {
    id: page
    objectName: "server-list-page"
    required property ServerListFacade facade
    property var route: null
    readonly property bool compact: Design.isCompact(width, height)
    readonly property bool showsWorkspace: !compact && facade.workspace !== null
    readonly property Flickable primaryFlickable: compactPage.item ? compactPage.item.flickable : null
    color: Theme.colors.canvas

    Component.onCompleted: Qt.callLater(() => page.facade.load())

    Loader {
        id: compactPage
        anchors.fill: parent
        active: !page.showsWorkspace
        sourceComponent: Item {
            readonly property Flickable flickable: listView.flickable

            PaneHeader {
                id: header
                width: parent.width
                title: ServersTexts.servers
                scrollSource: listView.flickable
                CommandMenuButton { route: page.route }
                HeaderAction {
                    objectName: "server-list-add"
                    iconName: "add"
                    label: ServersTexts.joinOrCreate
                    callback: function () { Surfaces.showRowActions(header, Servers.joinOrCreateActions(page), {}) }
                }
            }
            ServerListView {
                id: listView
                y: header.height
                width: parent.width
                height: parent.height - y
                facade: page.facade
                dense: !page.compact
                openAction: function (id) { page.facade.openServer(id) }
                rowActions: function (id) { return Servers.serverActions(page, page.facade, page.facade.serverArgs(id), {}) }
            }
        }
    }

    Loader {
        objectName: "server-list-workspace"
        anchors.fill: parent
        active: page.showsWorkspace
        focus: true
        sourceComponent: ServerWorkspace {
            focus: true
            facade: page.facade.workspace
            list: page.facade
        }
    }
}
