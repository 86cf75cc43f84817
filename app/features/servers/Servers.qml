pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Servers

// The server area's flows, opened from any view.
QtObject {
    readonly property Component joinDialog: Qt.createComponent(Qt.resolvedUrl("JoinServerDialog.qml"))
    readonly property Component createDialog: Qt.createComponent(Qt.resolvedUrl("CreateServerDialog.qml"))

    // Joining: a dialog 380 wide on a medium window, whose joined server
    // opens; the page when compact. A given code is looked up at once.
    function showJoinServer(context, code) {
        if (Surfaces.isCompactAt(context)) {
            ServersScreens.pushJoinServer(code || "")
            return null
        }
        const facade = ServersScreens.joinServerForm(code || "")
        return Surfaces.showAdaptiveSheet(context, joinDialog,
                                          { maxWidth: 380, scrollable: false, properties: { facade: facade } },
                                          function() {})
    }

    // Creating: a dialog 560 wide on a medium window, whose new server
    // opens; the page when compact.
    function showCreateServer(context) {
        if (Surfaces.isCompactAt(context)) {
            ServersScreens.pushCreateServer()
            return null
        }
        const facade = ServersScreens.createServerForm()
        return Surfaces.showAdaptiveSheet(context, createDialog,
                                          { maxWidth: 560, scrollable: false, properties: { facade: facade } },
                                          function() {})
    }

    function joinOrCreateActions(context) {
        return [
            { label: ServersTexts.joinServer, icon: "login", key: "join-server",
              action: () => showJoinServer(context, "") },
            { label: ServersTexts.createServer, icon: "add", key: "create-server",
              action: () => showCreateServer(context) }
        ]
    }

    // A taken-down server: what happened; "Delete server" asks again, with
    // the name to type, before anything is sent.
    function showTakenDownServer(context, list, serverId, name) {
        Surfaces.showConfirm(context, ServersTexts.takenDownTitle, list.takenDownMessage(serverId),
                             ServersTexts.deleteServer,
                             { cancelLabel: ServersTexts.close, confirmKey: "taken-down-delete",
                               cancelKey: "taken-down-close" },
                             function(confirmed) { if (confirmed && context) confirmDeleteServer(context, list, serverId, name) })
    }

    function confirmDeleteServer(context, list, serverId, name) {
        Surfaces.showConfirm(context, ServersTexts.deleteServer, ServersTexts.deleteServerMessage,
                             ServersTexts.deleteServer,
                             { cancelLabel: ServersTexts.cancel, typedName: name },
                             function(confirmed) { if (confirmed) list.deleteServer(serverId) })
    }
}
