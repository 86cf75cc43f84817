import QtQuick
import Kavru.Design
import Kavru.Servers

// The server area's gallery pages over fakes (ServersTest): the list with
// a count badge and a taken-down row, the empty list, a failed refresh
// over kept rows, the join entry with its failure, the join preview and
// the create form.
QtObject {
    id: pages

    function showList() {
        ServersTest.reset()
        ServersTest.showServers([{ id: "s-lab", name: "Kavru Lab" },
                                 { id: "s-book", name: window.sample("book club", "kitap kulübü") },
                                 { id: "s-ist", name: window.sample("istanbul crew", "istanbul ekibi") }],
                                [{ id: "s-gone", name: window.sample("Free prizes", "Bedava ödüller"),
                                   reason: window.sample("Spam and scams reported by many members",
                                                         "Birçok üyenin bildirdiği spam ve dolandırıcılık") }],
                                "", 0)
        ServersTest.setMentions({ "s-lab": 4 })
    }

    readonly property Component listPage: Component {
        ServerListPage { facade: ServersTest.list }
    }

    // A server with its channels and members, "general" open; the failed
    // members pane shows on another server (a fresh members holder).
    function showWorkspace(membersOpen, channelOpen, membersFail) {
        pages.showList()
        const serverId = membersFail ? "s-book" : "s-lab"
        ServersTest.setMembers([{ id: "me", name: window.sample("Ada Lovelace", "Ayşe Yılmaz") },
                                { id: "u2", name: window.sample("Bob Stone", "Barış Çelik") },
                                { id: "u3", name: window.sample("Carol Reed", "Ceren Öztürk") },
                                { id: "b1", name: "helper", bot: true }])
        ServersTest.showChannels(serverId, [{ id: "c-news", name: window.sample("announcements", "duyurular"), kind: "text" },
                                            { id: "c-gen", name: "general", kind: "text" },
                                            { id: "c-sec", name: window.sample("core team", "çekirdek ekip"), kind: "secret" },
                                            { id: "c-voice", name: window.sample("lounge", "salon"), kind: "voice" }], [])
        ServersTest.failMembers(!!membersFail)
        ServersTest.selectServer(serverId)
        if (channelOpen) ServersTest.openWorkspaceChannel("c-gen")
        if (membersOpen) ServersTest.showMembersPane()
    }

    // The workspace alone, `frameWidth` wide (the layouts follow its width).
    readonly property Component workspaceFrame: Component {
        Item {
            property real frameWidth: 0
            ServerWorkspace {
                width: Math.min(parent.frameWidth, parent.width)
                height: parent.height
                facade: ServersTest.list.workspace
                list: ServersTest.list
            }
            Rectangle {
                x: parent.frameWidth
                width: 1
                height: parent.height
                color: Theme.colors.border
            }
        }
    }
    readonly property Component splitWorkspace: Component {
        Loader {
            sourceComponent: pages.workspaceFrame
            onLoaded: item.frameWidth = 800
        }
    }
    readonly property Component singleWorkspace: Component {
        Loader {
            sourceComponent: pages.workspaceFrame
            onLoaded: item.frameWidth = 600
        }
    }

    // The server screen over the same channels.
    readonly property Component serverPage: Component {
        ServerPage { facade: ServersTest.serverPage("s-lab", "Kavru Lab") }
    }

    readonly property Component framedDialog: Component {
        Item {
            id: holder
            property Component body: null
            property int panelWidth: 380
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(holder.panelWidth, parent.width - 32)
                height: Math.min(loader.item ? loader.item.implicitHeight : 0, parent.height - 32)
                radius: 12
                color: Theme.colors.surfaceRaised
                border.color: Theme.colors.border
                clip: true
                Loader {
                    id: loader
                    width: parent.width
                    sourceComponent: holder.body
                }
            }
        }
    }

    readonly property Component joinEntry: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: item.body = body
            Component {
                id: body
                JoinServerDialog { facade: ServersScreens.joinServerForm("hello") }
            }
        }
    }

    readonly property Component joinPreview: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: item.body = body
            Component {
                id: body
                JoinServerDialog { facade: ServersScreens.joinServerForm("ktx-492f") }
            }
        }
    }

    readonly property Component createDialog: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: {
                item.panelWidth = 560
                item.body = body
            }
            Component {
                id: body
                CreateServerDialog {
                    facade: ServersScreens.createServerForm()
                    Component.onCompleted: facade.submit("   ")
                }
            }
        }
    }

    // Kavru Lab managed by the user, so its menu and invite offer every verb.
    function showManagedLab() {
        pages.showWorkspace(false, true)
        ServersTest.showServers([{ id: "s-lab", name: "Kavru Lab", role: "owner",
                                   permissions: ["manage_server", "manage_channels"] },
                                 { id: "s-book", name: window.sample("book club", "kitap kulübü"), role: "member" }],
                                [], "", 0)
        ServersTest.setInviteFriends([{ id: "f1", name: window.sample("carol_reed", "ceren_ozturk") },
                                      { id: "f2", name: window.sample("dan_wu", "deniz_kaya") },
                                      { id: "f3", name: window.sample("eve_long_name_here", "elif_uzun_bir_ad") }], [])
        ServersTest.setFriendPresence("f2", "online")
        ServersTest.setFriendPresence("f3", "away")
    }

    // The server menu of a server the user manages: new channels, its
    // picture, then the server's verbs.
    function openServerMenu() {
        const verbs = Servers.serverMenuActions(window.anchor, ServersTest.list, ServersTest.list.serverArgs("s-lab"),
                                                { onMembers: () => {}, onGone: () => {},
                                                  menu: ServersScreens.serverMenu("s-lab"),
                                                  channelList: { createChannel: () => {} },
                                                  creator: { createsChannel: (kind) => kind === "secret",
                                                             channelCreation: () => ({}) } })
        window.keep([Surfaces.showRowActions(window.anchor, verbs,
                                             window.compact ? {} : { at: Qt.point(160, 64) })])
    }

    readonly property Component inviteDialog: Component {
        Loader {
            sourceComponent: pages.framedDialog
            Component.onCompleted: {
                item.panelWidth = 420
                item.body = body
            }
            Component {
                id: body
                ServerInviteDialog { facade: ServersScreens.serverInviteForm("s-lab", "Kavru Lab") }
            }
        }
    }

    readonly property Component invitePage: Component {
        ServerInvitePage { facade: ServersScreens.serverInviteForm("s-lab", "Kavru Lab") }
    }

    // A ladder with coloured roles, a bot's role and the everyone role; the
    // user holds "moderators" (owner: every rung may be touched).
    function showRoles(owner) {
        ServersTest.reset()
        ServersTest.setRoles([{ id: "r-admin", name: window.sample("Admins", "Yöneticiler"), position: 4, color: 0xED4245,
                               permissions: ["administrator"] },
                              { id: "r-mods", name: window.sample("Moderators", "Moderatörler"), position: 3,
                                color: 0x3498DB, separate: true, permissions: ["kick_members", "ban_members"] },
                              { id: "r-bot", name: "helper", position: 2, bot: "b1", color: 0x1ABC9C },
                              { id: "r-crew", name: window.sample("Event crew", "Etkinlik ekibi"), position: 1 },
                              { id: "r-all", name: "everyone", position: 0, everyone: true,
                                permissions: ["view_channel", "send_messages"] }],
                             [{ id: "me", owner: owner, roles: ["r-mods"] }, { id: "u2", roles: ["r-mods", "r-crew"] },
                              { id: "u3", roles: ["r-crew"] }],
                             ["manage_roles", "kick_members", "view_channel", "send_messages"])
    }

    readonly property Component rolesPage: Component {
        ServerRolesPage {
            facade: ServersScreens.serverRolesPage("s-lab", "Kavru Lab", true)
            Component.onCompleted: Qt.callLater(() => facade.openRole("r-mods"))
        }
    }
    readonly property Component rolesReadOnly: Component {
        ServerRolesPage {
            facade: ServersScreens.serverRolesPage("s-lab", "Kavru Lab", false)
            Component.onCompleted: Qt.callLater(() => facade.openRole("r-admin"))
        }
    }
    readonly property Component rolesLadder: Component {
        ServerRolesPage { facade: ServersScreens.serverRolesPage("s-lab", "Kavru Lab", false) }
    }

    // Kavru Lab's members with two role headings, a bot and two bans; the
    // user owns the server and may ban.
    function showMembers() {
        pages.showList()
        ServersTest.showServers([{ id: "s-lab", name: "Kavru Lab", role: "owner",
                                   permissions: ["manage_roles", "kick_members", "ban_members", "manage_server"] }],
                                [], "", 0)
        ServersTest.setMembers([{ id: "me", name: window.sample("Ada Lovelace", "Ayşe Yılmaz") },
                                { id: "u2", name: window.sample("Bob Stone", "Barış Çelik") },
                                { id: "u3", name: window.sample("Carol Reed", "Ceren Öztürk") },
                                { id: "u4", name: window.sample("Dan Wu", "Deniz Kaya") },
                                { id: "b1", name: "helper", bot: true, readAll: true, asks: true, commands: 12,
                                  addedBy: "u2" },
                                { id: "b2", name: "dice", bot: true, asks: true, commands: 3, addedByDeleted: true },
                                { id: "b3", name: "quiet", bot: true, off: true, commands: 1, addedByName: "zed" }])
        ServersTest.setMemberRoles([{ id: "r-mods", name: window.sample("Moderators", "Moderatörler"), position: 3,
                                      separate: true, color: 0x3498DB },
                                    { id: "r-crew", name: window.sample("Event crew", "Etkinlik ekibi"), position: 2,
                                      separate: true, color: 0xE67E22 },
                                    { id: "r-fans", name: window.sample("Fans", "Hayranlar"), position: 1 }],
                                   { u2: ["r-mods", "r-crew"], u3: ["r-crew", "r-fans"] }, ["me"],
                                   [{ id: "x1", name: window.sample("Spam Bot 3000", "Spam Bot 3000"), by: "ada" },
                                    { id: "x2", name: window.sample("Troll", "Trol") }])
        ServersTest.showChannels("s-lab", [{ id: "c-gen", name: "general", kind: "text" }], [])
        ServersTest.selectServer("s-lab")
        ServersTest.openWorkspaceChannel("c-gen")
        ServersTest.showMembersPane()
    }

    readonly property Component membersPage: Component {
        ServerMembersPage { facade: ServersScreens.serverMembersPage("s-lab", "Kavru Lab") }
    }
    // Two members picked for the bulk toolbar.
    readonly property Component membersSelected: Component {
        ServerMembersPage {
            facade: ServersScreens.serverMembersPage("s-lab", "Kavru Lab")
            Component.onCompleted: {
                facade.selection.toggle("u3")
                facade.selection.toggle("u4")
            }
        }
    }

    // The bots tab: a bot that reads, one that asks, one switched off.
    readonly property Component membersBots: Component {
        ServerMembersPage { facade: ServersScreens.serverMembersPage("s-lab", "Kavru Lab"); chosenTab: "bots" }
    }
    readonly property Component readAllBody: Component { ReadAllBody {} }
    // The consent before a bot reads every message.
    function openReadAll() {
        const members = ServersScreens.serverMembersPage("s-lab", "Kavru Lab")
        window.keep([members, Surfaces.showAdaptiveSheet(window.anchor, readAllBody, {
            maxWidth: 520, scrollable: false,
            properties: { botName: "dice", line: members.readAllLine("dice"), roomy: !window.compact,
                          reason: window.sample("It keeps the score of every game in the channel.",
                                                "Kanaldaki her oyunun skorunu tutar.") } }, null)])
    }

    function openUserCard() {
        const at = window.compact ? null : Qt.point(window.width - 300, 160)
        window.keep([Servers.showUserCard(window.anchor, ServersTest.list.workspace, "u2", at)])
    }

    readonly property var list: [
        { page: listPage, prepare: showList },
        { page: listPage, prepare: () => { ServersTest.reset(); ServersTest.showServers([], [], "", 0) } },
        { page: listPage, prepare: () => {
            pages.showList()
            ServersTest.showServers([{ id: "s-lab", name: "Kavru Lab" }], [], "offline", 0)
        } },
        { page: listPage, prepare: () => pages.showWorkspace(true, true) },
        { page: listPage, prepare: () => pages.showWorkspace(true, true, true) },
        { page: splitWorkspace, prepare: () => pages.showWorkspace(true, true) },
        { page: singleWorkspace, prepare: () => pages.showWorkspace(false, false) },
        { page: serverPage, prepare: () => pages.showWorkspace(false, false) },
        { page: joinEntry, prepare: () => ServersTest.reset() },
        { page: joinPreview, prepare: () => ServersTest.reset() },
        { page: createDialog, prepare: () => ServersTest.reset() },
        { page: listPage, shown: () => { pages.showManagedLab(); Qt.callLater(pages.openServerMenu) } },
        { page: inviteDialog, prepare: showManagedLab },
        { page: invitePage, prepare: showManagedLab },
        { page: inviteDialog, prepare: () => { pages.showManagedLab(); ServersTest.failInvite("INVITE_INVALID", 404) } },
        { page: rolesPage, prepare: () => pages.showRoles(true) },
        { page: rolesReadOnly, prepare: () => pages.showRoles(false) },
        { page: rolesLadder, prepare: () => pages.showRoles(false) },
        { page: membersPage, prepare: showMembers },
        { page: membersSelected, prepare: showMembers },
        { page: membersBots, prepare: showMembers },
        { page: listPage, shown: () => { pages.showMembers(); Qt.callLater(pages.openReadAll) } },
        { page: listPage, shown: () => { pages.showMembers(); Qt.callLater(pages.openUserCard) } }
    ]
}
