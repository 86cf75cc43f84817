pragma Singleton
import QtQuick
import Kavru.Design
import Kavru.Servers

// The server area's flows, opened from any view.
QtObject {
    readonly property Component joinDialog: Qt.createComponent(Qt.resolvedUrl("JoinServerDialog.qml"))
    readonly property Component createDialog: Qt.createComponent(Qt.resolvedUrl("CreateServerDialog.qml"))
    readonly property Component inviteDialog: Qt.createComponent(Qt.resolvedUrl("ServerInviteDialog.qml"))
    readonly property Component roleSheet: Qt.createComponent(Qt.resolvedUrl("RoleAssignmentSheet.qml"))
    readonly property Component levelSubmenu: Qt.createComponent(Qt.resolvedUrl("ServerLevelSubmenu.qml"))
    // The card the open card menu shows in its head.
    property var shownCard: ({})
    property Component cardHeader: null

    // A member's card (`facade`: the members page's or the workspace's):
    // its head and its verbs as a menu at `at` (window coordinates) or a
    // sheet on a compact window. "Roles…" opens the role sheet and
    // "Transfer ownership…" asks for the server's name first.
    function showUserCard(context, facade, userId, at) {
        const card = facade.card(userId)
        if (!card.id) return null
        shownCard = card
        // Made on first use: the head reads the card from this object.
        if (!cardHeader)
            cardHeader = Qt.createComponent(Qt.resolvedUrl("UserCardHeader.qml"))
        if (cardHeader.status !== Component.Ready)
            console.warn("user card head: " + cardHeader.errorString())
        const verbs = card.verbs.map(verb => ({
            label: verb.label, key: verb.key, destructive: verb.destructive,
            icon: verb.kind === "roles" ? "military_tech" : verb.kind === "transfer" ? "swap_horiz"
                : verb.kind === "ban" ? "block" : verb.kind === "leave" ? "logout" : "person_remove",
            action: () => {
                const next = facade.runVerb(userId, verb.kind)
                if (next === "roles")
                    Surfaces.showAdaptiveSheet(context, roleSheet, { maxWidth: 420, scrollable: false,
                                                                     properties: { facade: facade, userId: userId } },
                                               function() {})
                else if (next === "transfer") {
                    const q = facade.transferQuestion(userId)
                    Surfaces.showConfirm(context, q.title, q.message, q.confirm,
                                         { cancelLabel: ServersTexts.cancel, typedName: q.nameToType },
                                         function(confirmed) { if (confirmed) facade.transfer(userId) })
                }
            }
        }))
        return Surfaces.showRowActions(context, verbs, { at: at || null, caption: cardHeader })
    }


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

    // A server's invite code: a dialog 420 wide on a medium window; the
    // page when compact.
    function showServerInvite(context, serverId, serverName) {
        if (Surfaces.isCompactAt(context)) {
            ServersScreens.pushServerInvite(serverId, serverName)
            return null
        }
        const facade = ServersScreens.serverInviteForm(serverId, serverName)
        return Surfaces.showAdaptiveSheet(context, inviteDialog,
                                          { maxWidth: 420, scrollable: false, properties: { facade: facade } },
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

    // The verbs of one server (`server`: a facade's serverArgs, whose
    // "verbs" name them in order): "Members" first when `options.onMembers`
    // is given. `options.onGone` runs once a leave or delete has been handed
    // to the list.
    function serverActions(context, list, server, options) {
        const verbs = []
        if (typeof options.onMembers === "function")
            verbs.push({ label: ServersTexts.members, icon: "group", key: "server-action-members",
                         action: () => options.onMembers() })
        for (const verb of server.verbs) {
            if (verb === "notifications")
                verbs.push({ label: ServersTexts.notifications, icon: "notifications",
                             key: "server-action-notifications", action: () => {},
                             submenu: () => serverLevels(context, server.serverId) })
            else if (verb === "invite")
                verbs.push({ label: ServersTexts.invite, icon: "person_add", key: "server-action-invite",
                             action: () => showServerInvite(context, server.serverId, server.serverName) })
            else if (verb === "roles")
                verbs.push({ label: ServersTexts.roles, icon: "military_tech", key: "server-action-roles",
                             action: () => ServersScreens.pushServerRoles(server.serverId, server.serverName,
                                                                          server.isOwner) })
            else if (verb === "report" && ServersScreens.reportOffered())
                verbs.push({ label: ServersTexts.reportServer, icon: "flag", key: "server-action-report",
                             action: () => ServersScreens.reportServer(server.serverId, server.serverName) })
            else if (verb === "delete")
                verbs.push({ label: ServersTexts.deleteServer, icon: "delete", key: "server-action-delete",
                             destructive: true,
                             action: () => confirmDeleteServer(context, list, server.serverId, server.serverName,
                                                               options.onGone) })
            else if (verb === "leave")
                verbs.push({ label: ServersTexts.leaveServer, icon: "logout", key: "server-action-leave",
                             destructive: true,
                             action: () => confirmLeaveServer(context, list, server, options.onGone) })
        }
        return verbs
    }

    // The submenu of a server's "Notifications": its levels, read afresh
    // each time it opens; it lives as long as `context`.
    function serverLevels(context, serverId) {
        return levelSubmenu.createObject(context, { levels: ServersScreens.serverLevels(serverId), context: context })
    }

    // The server menu of the channels column and the server screen, built
    // afresh each time it opens: with `options.menu` (the server's
    // ServerMenuFacade) the new-channel entries, when the channel area's
    // list is at hand (`options.channelList`, whose dialogs ask the name)
    // or, for a kind made by its own form, when `options.creator` (the
    // workspace's or the server screen's facade) has one; and the picture
    // entries; then the server actions.
    function serverMenuActions(context, list, server, options) {
        const verbs = []
        const menu = options.menu || null
        const channels = options.channelList || null
        const creator = options.creator || null
        for (const verb of menu ? menu.verbs() : []) {
            if (verb === "newText" && channels)
                verbs.push({ label: ServersTexts.newTextChannel, icon: "tag", key: "server-menu-new-text",
                             action: () => channels.createChannel("text") })
            else if (verb === "newVoice" && channels)
                verbs.push({ label: ServersTexts.newVoiceChannel, icon: "volume_up", key: "server-menu-new-voice",
                             action: () => channels.createChannel("voice") })
            else if (verb === "newSecret" && creator && creator.createsChannel("secret"))
                verbs.push({ label: ServersTexts.newSecretChannel, icon: "lock", key: "server-menu-new-secret",
                             action: () => showCreateChannel(context, creator, "secret") })
            else if (verb === "setPicture" || verb === "replacePicture")
                verbs.push({ label: verb === "setPicture" ? ServersTexts.setServerPicture
                                                          : ServersTexts.replaceServerPicture,
                             icon: "image", key: "server-menu-set-picture", action: () => menu.setPicture() })
            else if (verb === "removePicture")
                verbs.push({ label: ServersTexts.removeServerPicture, icon: "hide_image",
                             key: "server-menu-remove-picture", action: () => menu.removePicture() })
        }
        return verbs.concat(serverActions(context, list, server, options))
    }

    // A new channel of a kind made by its own form (`creator`: the
    // workspace's or the server screen's facade): its dialog, at most 480
    // wide; the form closes it once the channel is made.
    function showCreateChannel(context, creator, kind) {
        const creation = creator.channelCreation(kind)
        if (!creation.form) return null
        const dialog = Qt.createComponent(creation.dialog)
        if (dialog.status !== Component.Ready) {
            console.warn("new channel: " + dialog.errorString())
            return null
        }
        return Surfaces.showAdaptiveSheet(context, dialog,
                                          { maxWidth: 480, scrollable: false, properties: { creation: creation.form } },
                                          function() {})
    }

    function confirmLeaveServer(context, list, server, onGone) {
        Surfaces.showConfirm(context, ServersTexts.leaveServer, list.leaveMessage(server.serverName),
                             ServersTexts.leave,
                             { cancelLabel: ServersTexts.cancel },
                             function(confirmed) {
                                 if (!confirmed) return
                                 list.leaveServer(server.serverId)
                                 if (typeof onGone === "function") onGone()
                             })
    }

    // The glyph of a channel kind.
    function channelGlyph(kind) {
        return kind === "voice" ? "volume_up" : kind === "secret" ? "lock" : "tag"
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

    function confirmDeleteServer(context, list, serverId, name, onGone) {
        Surfaces.showConfirm(context, ServersTexts.deleteServer, ServersTexts.deleteServerMessage,
                             ServersTexts.deleteServer,
                             { cancelLabel: ServersTexts.cancel, typedName: name },
                             function(confirmed) {
                                 if (!confirmed) return
                                 list.deleteServer(serverId)
                                 if (typeof onGone === "function") onGone()
                             })
    }
}
