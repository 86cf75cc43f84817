/*
 * Wires the community server screens into the program: services, routes and QML types.
 * registerServers puts factories and interface aliases into the ServiceRegistry and hands the
 * route table to the shell, while addServersQmlModule queues the QML registration to run later
 * with the design runtime's theme. From then on a screen is built on demand, either by a route
 * factory for a pushed location or by a ServersScreens method called from QML, and both look up
 * their services in the registry at that moment. One ServersScreens instance serves both paths,
 * and one ServerListBloc stands behind the list, membership, creation and permission interfaces.
 */
#include "features/servers/servers_module.h"

#include "base/registry/service_registry.h"
#include "core/community/community_adapters.h"
#include "core/community/community_unread_sync.h"
#include "core/community/server_list_bloc.h"
#include "core/community/server_screens.h"
#include "core/constants/app_constants.h"
#include "core/settings/draft_store.h"
#include "core/network/channel_api.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "features/servers/join_create_screens.h"
#include "core/media/face_directory.h"
#include "core/network/socket_events.h"
#include "core/network/session_tokens.h"
#include "features/servers/server_channel_lists.h"
#include "features/servers/server_list_screen.h"
#include "features/servers/server_members_maker.h"
#include "features/servers/server_workspace_screen.h"
#include "features/servers/server_invite_screen.h"
#include "features/servers/server_members_screen.h"
#include "features/servers/server_page_screen.h"
#include "features/servers/invite_friends.h"
#include "features/servers/server_menu.h"
#include "features/servers/server_roles_screen.h"
#include "features/servers/servers_bindings.h"
#include "features/servers/servers_texts.h"
#include "features/shell/route_screens.h"
#include "features/shell/router.h"
#include "platform/window/window_manager.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>
#include <QUrl>

namespace kavru::servers {

namespace {

// QML imports use this URI. addServersQmlModule spells the same name out again and serversFile has
// it as a path, so a rename must touch all three.
constexpr char kUri[] = "Kavru.Servers";

// Gives the resource address of a page in this module: "ServerPage" becomes
// qrc:/qt/qml/Kavru/Servers/ServerPage.qml. The name goes in without the extension.
QString serversFile(const char* name) {
    return QStringLiteral("qrc:/qt/qml/Kavru/Servers/%1.qml").arg(QLatin1String(name));
}

// A facade handed to a view, which owns it from then on.
QObject* viewOwned(std::unique_ptr<QObject> facade) {
    // Ownership has to be set while the pointer is still held, since release() empties it. After
    // that the QML engine's garbage collector may delete the object once no script refers to it,
    // so C++ code that wants to keep it must switch the ownership back, as the join and create
    // routes do.
    QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::JavaScriptOwnership);
    return facade.release();
}

// Turns navigation requests into router locations. A location carries just the encoded server id,
// so the full ServerRouteArgs goes along as the second argument; the invite, members, roles and
// server routes refuse to match an extra of another type.
class RouterServersNavigator final : public ServersNavigator {
public:
    RouterServersNavigator(shell::Router& router, ServerWorkspaceCubit& workspace, WindowManager& window)
        : router_(router), workspace_(workspace), window_(window) {}
    // In the workspace on a wide window, else the server screen.
    void openServer(const ServerRouteArgs& args) override {
        // Read at every call, so a window resized since the last opening is judged by its present
        // size.
        const QRectF bounds = window_.bounds();
        // When this answers true the location names no server: the selection lives in workspace_,
        // the same ServerWorkspaceCubit that the workspace facade on the "/servers" page is built
        // over.
        if (selectInWorkspace(workspace_, bounds.width(), bounds.height(), args)) {
            router_.go(QStringLiteral("/servers"));
            return;
        }
        // Encoding keeps the id inside one path segment: an id "a/b" gives "/servers/a%2Fb", where
        // the raw slash would have read as a further segment.
        router_.push(QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(args.serverId)), args);
    }
    void pushJoinServer(const QString& code) override {
        // An empty code must take the plain location, because joinServerLocation would end in
        // "/servers/join/" with nothing after it.
        router_.push(code.isEmpty() ? QStringLiteral("/servers/join") : joinServerLocation(code));
    }
    void pushCreateServer() override { router_.push(QStringLiteral("/servers/create")); }
    void back() override { router_.pop(); }
    void goServerList() override { router_.go(QStringLiteral("/servers")); }
    void pushServerMembers(const ServerRouteArgs& args) override {
        router_.push(QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(args.serverId)) +
                         QStringLiteral("/members"),
                     args);
    }
    void pushServerRoles(const ServerRouteArgs& args) override {
        router_.push(QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(args.serverId)) +
                         QStringLiteral("/roles"),
                     args);
    }
    void pushServerInvite(const ServerRouteArgs& args) override {
        router_.push(QStringLiteral("/servers/") + QString::fromUtf8(QUrl::toPercentEncoding(args.serverId)) +
                         QStringLiteral("/invite"),
                     args);
    }
    // The extra is the whole ChannelPush, while the location is built from the two ids in its
    // channel.
    void pushChannel(const ChannelPush& push) override {
        router_.push(channelLocation(push.channel.serverId, push.channel.channelId), push);
    }
    QString topLocation() const override { return router_.topLocation(); }

private:
    shell::Router& router_;
    ServerWorkspaceCubit& workspace_;
    WindowManager& window_;
};

// Roles holders over the service, rung by permission nudges.
class ApiServerRolesMaker final : public ServerRolesMaker {
public:
    // The ports object is built once from the api and tokens and passed to every bloc this maker
    // creates. The nudge and live permissions are held by reference, so both must outlive the
    // maker.
    ApiServerRolesMaker(ServerApi& api, SessionTokens& tokens, social::ServerPermissionsNudge& nudge,
                        community::LiveServerPermissions& live)
        : ports_(api, tokens), nudge_(nudge), live_(live) {}
    std::unique_ptr<community::ServerRolesBloc> make(const ServerRouteArgs& args) override {
        // The answer has two layers: whether there is a row for the server, and whether that row
        // has permissions. A row wins even when its permissions are empty; args.permissions counts
        // only without a row. So a row with empty permissions yields empty, though the route may
        // have carried a filled value.
        const auto row = live_.permissionsOf(args.serverId);
        return std::make_unique<community::ServerRolesBloc>(ports_, nudge_, row ? *row : args.permissions, args.role,
                                                            args.serverId);
    }

private:
    community::ApiServerRolesPorts ports_;
    social::ServerPermissionsNudge& nudge_;
    community::LiveServerPermissions& live_;
};

// No channel screen is built yet, so no channel is ever on screen.
class NoChannelOnScreen final : public community::ServerScreens {
public:
    bool viewingChannel(const QString&) override { return false; }
};

// Shared by the route factories and the QML singleton, both of which reach it through screensOf.
ServersScreens* screens_ = nullptr;

// The first call decides the registry and theme for good; later calls get the same object and
// their arguments are ignored. Callers therefore have to pass the same pair each time.
ServersScreens& screensOf(ServiceRegistry& registry, ThemeController& theme) {
    if (!screens_) screens_ = new ServersScreens(registry, theme);
    return *screens_;
}

// Builds one entry per page: route name, QML file, factory and, where the page needs arguments, a
// check on the extra. The factories keep a reference to the registry, which must outlive them, and
// a copy of the theme function, which they call only when a screen is made. Pages without a check
// can be opened from a bare location.
std::vector<shell::RouteScreenEntry> serversRouteScreens(ServiceRegistry& registry,
                                                         std::function<ThemeController&()> theme) {
    std::vector<shell::RouteScreenEntry> screens;
    screens.push_back({QStringLiteral("server-list"), serversFile("ServerListPage"),
                       [&registry, theme](const shell::RouteContext&) -> std::unique_ptr<shell::RouteScreen> {
                           auto facade = std::make_unique<ServerListFacade>(
                               registry.get<community::ServerListBloc>(), registry.get<community::ServerListActions>(),
                               registry.get<ServersNavigator>(), theme(), AppConstants::supportEmail());
                           // The list page also carries the workspace, over the same
                           // ServerListBloc, so both show one list. The channel and member holders
                           // are passed as makers because the workspace can move from server to
                           // server.
                           facade->setWorkspace(new ServerWorkspaceFacade(
                               registry.get<community::ServerListBloc>(), registry.get<ServerWorkspaceCubit>(),
                               registry.get<ServerChannelLists>(), registry.get<ServerMembersMaker>(),
                               registry.get<ChannelPanes>(), registry.get<shell::VoiceFurniture>(), theme()));
                           return std::make_unique<shell::FacadeScreen>(std::move(facade));
                       }});
    screens.push_back(
        {QStringLiteral("join-server"), serversFile("JoinServerPage"),
         [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
             // "/servers/join" has no code parameter, so value() gives an empty string and the
             // form starts blank; "/servers/join/{code}" hands its code on.
             std::unique_ptr<QObject> facade(
                 screensOf(registry, theme()).joinServerForm(context.params.value(QStringLiteral("code"))));
             // joinServerForm has just given the object to the QML engine, but here the
             // FacadeScreen owns it through the unique_ptr. Without switching back, the garbage
             // collector could delete it as well and the object would be freed twice.
             QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
             return std::make_unique<shell::FacadeScreen>(std::move(facade));
         }});
    screens.push_back({QStringLiteral("create-server"), serversFile("CreateServerPage"),
                       [&registry, theme](const shell::RouteContext&) -> std::unique_ptr<shell::RouteScreen> {
                           std::unique_ptr<QObject> facade(screensOf(registry, theme()).createServerForm());
                           // Takes the form back from the QML engine, for the same reason as in
                           // the join route.
                           QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
                           return std::make_unique<shell::FacadeScreen>(std::move(facade));
                       }});
    screens.push_back({QStringLiteral("server-invite"), serversFile("ServerInvitePage"),
                       [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                           // The pointer form of any_cast gives null for any other type and is
                           // dereferenced unchecked, so this factory depends on the check at the
                           // end of the entry having accepted the extra. The type must match
                           // exactly, and the reference points into context.extra.
                           const auto& args = *std::any_cast<ServerRouteArgs>(&context.extra);
                           std::unique_ptr<QObject> facade(screensOf(registry, theme()).inviteForm(args));
                           // inviteForm sets no ownership itself, so it is stated here that C++
                           // keeps the facade for as long as the screen does.
                           QQmlEngine::setObjectOwnership(facade.get(), QQmlEngine::CppOwnership);
                           return std::make_unique<shell::FacadeScreen>(std::move(facade));
                       },
                       [](const std::any& extra) { return std::any_cast<ServerRouteArgs>(&extra) != nullptr; }});
    screens.push_back({QStringLiteral("server-members"), serversFile("ServerMembersPage"),
                       [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                           const auto& args = *std::any_cast<ServerRouteArgs>(&context.extra);
                           // The members holder starts from the permissions the route carried,
                           // unlike serverMembersPage, which has none from its caller and reads
                           // them from the live row.
                           return std::make_unique<shell::FacadeScreen>(std::make_unique<ServerMembersFacade>(
                               registry.get<ServerMembersMaker>().make(args.serverId, args.permissions),
                               registry.get<community::LiveServerPermissions>(), registry.get<ServersNavigator>(),
                               theme(), args));
                       },
                       [](const std::any& extra) { return std::any_cast<ServerRouteArgs>(&extra) != nullptr; }});
    screens.push_back({QStringLiteral("server-roles"), serversFile("ServerRolesPage"),
                       [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
                           const auto& args = *std::any_cast<ServerRouteArgs>(&context.extra);
                           // Only the server's name goes to the facade itself; id, role and
                           // permissions reach it through the bloc, for which the maker prefers
                           // the live row.
                           return std::make_unique<shell::FacadeScreen>(std::make_unique<ServerRolesFacade>(
                               registry.get<ServerRolesMaker>().make(args), registry.get<ServersNavigator>(), theme(),
                               args.serverName));
                       },
                       [](const std::any& extra) { return std::any_cast<ServerRouteArgs>(&extra) != nullptr; }});
    screens.push_back(
        {QStringLiteral("server"), serversFile("ServerPage"),
         [&registry, theme](const shell::RouteContext& context) -> std::unique_ptr<shell::RouteScreen> {
             const auto& args = *std::any_cast<ServerRouteArgs>(&context.extra);
             // The list bloc, its actions and the membership are three views of one object,
             // through the aliases set in registerServers, so leaving a server on this page acts
             // on the very list the other screens show.
             return std::make_unique<shell::FacadeScreen>(std::make_unique<ServerPageFacade>(
                 ServerPageDeps{registry.get<community::ServerListBloc>(), registry.get<community::ServerListActions>(),
                                registry.get<community::ServerMembership>(), registry.get<ServerChannelLists>(),
                                registry.get<ServerMembersMaker>(), registry.get<ServersNavigator>(), theme()},
                 args));
         },
         [](const std::any& extra) { return std::any_cast<ServerRouteArgs>(&extra) != nullptr; }});
    return screens;
}

}  // namespace

// Keeps the references and looks nothing up, so the object can be made before the ports are bound.
// Each method asks the registry when called, and the port it needs must be registered by then.
ServersScreens::ServersScreens(ServiceRegistry& registry, ThemeController& theme, QObject* parent)
    : QObject(parent), registry_(registry), theme_(theme) {}

// Each call makes a fresh JoinServerBloc, owned by its facade, so two open join views don't share
// a lookup. The invites, membership and list actions below it are shared.
QObject* ServersScreens::joinServerForm(const QString& code) {
    auto bloc = std::make_unique<community::JoinServerBloc>(registry_.get<community::ServerInvites>(),
                                                            registry_.get<community::ServerMembership>());
    return viewOwned(std::make_unique<JoinServerFacade>(std::move(bloc), registry_.get<community::ServerListActions>(),
                                                        registry_.get<ServersNavigator>(), theme_, code));
}

QObject* ServersScreens::createServerForm() {
    auto form = std::make_unique<CreateServerForm>(registry_.get<community::ServerCreation>());
    return viewOwned(std::make_unique<CreateServerFacade>(std::move(form), registry_.get<ServersNavigator>(), theme_));
}

QObject* ServersScreens::serverInviteForm(const QString& serverId, const QString& serverName) {
    // The caller knows only id and name, so the role is filled in as member and the permissions
    // stay empty. These are fillers that grant nothing; the right to replace the code is asked of
    // the live permissions in inviteForm.
    return viewOwned(
        std::unique_ptr<QObject>(inviteForm(ServerRouteArgs{serverId, serverName, ServerRole::member, {}})));
}

// Returns a bare pointer because its two callers differ: serverInviteForm gives it to the view,
// the "server-invite" route to a FacadeScreen. Any new caller has to settle the ownership too.
// Whether the code may be regenerated is worked out here, at the time the facade is made.
QObject* ServersScreens::inviteForm(const ServerRouteArgs& args) {
    return new ServerInviteFacade(registry_.get<ServerInviteCodes>(), registry_.get<InviteLinkOut>(),
                                  registry_.get<ServersNavigator>(), theme_, args.serverId, args.serverName,
                                  mayRegenerateInvite(registry_.get<community::LiveServerPermissions>(), args));
}

void ServersScreens::pushServerInvite(const QString& serverId, const QString& serverName) {
    registry_.get<ServersNavigator>().pushServerInvite(ServerRouteArgs{serverId, serverName, ServerRole::member, {}});
}

void ServersScreens::pushServerRoles(const QString& serverId, const QString& serverName, bool owner) {
    // With the permissions left empty, the roles maker can get them only from the live row; if the
    // list has no such server, the page opens with none. The owner flag matters because the role
    // is not looked up anywhere on this path.
    registry_.get<ServersNavigator>().pushServerRoles(
        ServerRouteArgs{serverId, serverName, owner ? ServerRole::owner : ServerRole::member, {}});
}

QObject* ServersScreens::serverMembersPage(const QString& serverId, const QString& serverName) {
    const auto row = registry_.get<community::LiveServerPermissions>().permissionsOf(serverId);
    // Unpacks the same two layers as ApiServerRolesMaker::make, but with nothing to fall back on:
    // no row and a row without permissions both end as empty. The result goes to the holder and,
    // within args, to the facade.
    const ServerRouteArgs args{serverId, serverName, ServerRole::member, row ? *row : std::nullopt};
    return viewOwned(std::make_unique<ServerMembersFacade>(
        registry_.get<ServerMembersMaker>().make(serverId, args.permissions),
        registry_.get<community::LiveServerPermissions>(), registry_.get<ServersNavigator>(), theme_, args));
}

QObject* ServersScreens::serverRolesPage(const QString& serverId, const QString& serverName, bool owner) {
    // The permissions can stay empty because make() reads the live row first.
    const ServerRouteArgs args{serverId, serverName, owner ? ServerRole::owner : ServerRole::member, {}};
    return viewOwned(std::make_unique<ServerRolesFacade>(registry_.get<ServerRolesMaker>().make(args),
                                                         registry_.get<ServersNavigator>(), theme_, serverName));
}

void ServersScreens::pushJoinServer(const QString& code) {
    registry_.get<ServersNavigator>().pushJoinServer(code);
}

void ServersScreens::pushCreateServer() {
    registry_.get<ServersNavigator>().pushCreateServer();
}

QObject* ServersScreens::serverMenu(const QString& serverId) {
    return viewOwned(std::make_unique<ServerMenuFacade>(
        ServerMenuDeps{registry_.get<community::LiveServerPermissions>(), registry_.get<media::FaceReads>(),
                       registry_.get<ServerIcons>(), registry_.get<community::ServerListActions>(), theme_},
        serverId));
}

QObject* ServersScreens::serverLevels(const QString& serverId) {
    return viewOwned(
        std::make_unique<ServerLevelMenuFacade>(registry_.get<community::NotificationLevels>(), theme_, serverId));
}

QObject* ServersScreens::sendToFriends(const QString& serverId, const QString& link) {
    return viewOwned(std::make_unique<SendToFriendsFacade>(
        registry_.get<InviteFriends>(), registry_.get<social::FriendPresenceStore>(), theme_, serverId, link));
}

bool ServersScreens::reportOffered() const {
    return registry_.get<ServerReports>().reportOffered();
}

void ServersScreens::reportServer(const QString& serverId, const QString& serverName) {
    // The port takes the name first and the id second, the reverse of this method. Both are
    // QString, so the compiler would not notice a swap.
    registry_.get<ServerReports>().reportServer(serverName, serverId);
}

// Most lookups sit inside factories and wait until a service is first wanted, but QmlModules and
// shell::RouteScreens are fetched during this call, so both must be in the registry beforehand.
// Services are mostly registered under their concrete type and then aliased to the interface the
// screens ask for.
void registerServers(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addServersQmlModule(registry);
    // Copies the theme function and calls it anew for each language question, so a later change of
    // language is picked up and no theme is needed yet.
    registerServersBindings(registry, [theme] { return theme().language(); });
    registry.registerLazySingleton<community::ApiServerDirectory>(
        [](ServiceRegistry& r) { return std::make_unique<community::ApiServerDirectory>(r.get<ServerApi>()); });
    registry.registerAlias<community::ServerDirectory, community::ApiServerDirectory>();
    registry.registerLazySingleton<community::NoticeSecretServerData>([](ServiceRegistry& r) {
        return std::make_unique<community::NoticeSecretServerData>(r.get<community::ApiSecretNoticePorts>());
    });
    registry.registerAlias<community::SecretServerData, community::NoticeSecretServerData>();
    registry.registerLazySingleton<community::ApiServerInvites>(
        [](ServiceRegistry& r) { return std::make_unique<community::ApiServerInvites>(r.get<ServerInviteApi>()); });
    registry.registerAlias<community::ServerInvites, community::ApiServerInvites>();
    registry.registerLazySingleton<ApiServerInviteCodes>(
        [](ServiceRegistry& r) { return std::make_unique<ApiServerInviteCodes>(r.get<ServerInviteApi>()); });
    registry.registerAlias<ServerInviteCodes, ApiServerInviteCodes>();
    registry.registerLazySingleton<SystemInviteLinkOut>(
        [](ServiceRegistry&) { return std::make_unique<SystemInviteLinkOut>(); });
    registry.registerAlias<InviteLinkOut, SystemInviteLinkOut>();
    // The single holder of the server list. It is asked for under its own type and under the four
    // aliases below, which have to name this same type: a separate object for any of them would
    // let a joined or created server, or a changed permission, miss the list on screen.
    registry.registerLazySingleton<community::ServerListBloc>([](ServiceRegistry& r) {
        return std::make_unique<community::ServerListBloc>(
            r.get<community::ServerDirectory>(), r.get<storage::AppDatabase>(), r.get<community::ServerPictures>(),
            r.get<community::ChannelMedia>(), r.get<social::ServerPermissionsNudge>(),
            r.get<community::SecretServerData>(), r.get<community::CommunityUnreadStore>());
    });
    registry.registerAlias<community::ServerMembership, community::ServerListBloc>();
    registry.registerAlias<community::ServerCreation, community::ServerListBloc>();
    registry.registerAlias<community::ServerListActions, community::ServerListBloc>();
    registry.registerAlias<community::LiveServerPermissions, community::ServerListBloc>();
    // The factory asks for ServerWorkspaceCubit, which is registered only after it. That works
    // because the factory runs at lookup and not here.
    registry.registerLazySingleton<RouterServersNavigator>([](ServiceRegistry& r) {
        return std::make_unique<RouterServersNavigator>(r.get<shell::Router>(), r.get<ServerWorkspaceCubit>(),
                                                        r.get<WindowManager>());
    });
    registry.registerAlias<ServersNavigator, RouterServersNavigator>();
    // One shared selection: openServer writes to it through the navigator and the workspace facade
    // reads it, so a second instance would leave the workspace unaware of the chosen server.
    registry.registerLazySingleton<ServerWorkspaceCubit>(
        [](ServiceRegistry&) { return std::make_unique<ServerWorkspaceCubit>(); });
    // Has no alias, since BlocServerChannelLists below asks for the concrete type.
    registry.registerLazySingleton<community::ApiServerChannelsPorts>([](ServiceRegistry& r) {
        return std::make_unique<community::ApiServerChannelsPorts>(
            r.get<ServerApi>(), r.get<NotificationLevelApi>(), r.get<community::CommunityUnreadSync>(),
            r.get<community::ApiSecretNoticePorts>(), r.get<community::ChannelMedia>(), r.get<DraftStore>());
    });
    // Uses the same CommunityUnreadStore and permission nudge as ServerListBloc, so channel lists
    // and server list work from the same unread state and hear the same changes.
    registry.registerLazySingleton<BlocServerChannelLists>([](ServiceRegistry& r) {
        return std::make_unique<BlocServerChannelLists>(
            r.get<community::ApiServerChannelsPorts>(), r.get<storage::AppDatabase>(),
            r.get<community::CommunityUnreadStore>(), r.get<social::ServerPermissionsNudge>(),
            r.get<ChannelListViews>(), r.get<ChannelCreations>());
    });
    registry.registerAlias<ServerChannelLists, BlocServerChannelLists>();
    // Asking for LiveServerPermissions resolves to ServerListBloc, so making the first members
    // holder also brings up the list if nothing has yet.
    registry.registerLazySingleton<ApiServerMembersMaker>([](ServiceRegistry& r) {
        return std::make_unique<ApiServerMembersMaker>(
            r.get<ServerApi>(), r.get<SessionTokens>(), r.get<storage::AppDatabase>(), r.get<media::FaceDirectory>(),
            r.get<community::LiveServerPermissions>(), r.get<social::ServerPermissionsNudge>(), r.get<SocketEvents>());
    });
    registry.registerAlias<ServerMembersMaker, ApiServerMembersMaker>();
    registry.registerLazySingleton<ApiServerRolesMaker>([](ServiceRegistry& r) {
        return std::make_unique<ApiServerRolesMaker>(r.get<ServerApi>(), r.get<SessionTokens>(),
                                                     r.get<social::ServerPermissionsNudge>(),
                                                     r.get<community::LiveServerPermissions>());
    });
    registry.registerAlias<ServerRolesMaker, ApiServerRolesMaker>();
    // Registered straight under the interface, so a real implementation can take its place here
    // with no change for those who ask for ServerScreens.
    registry.registerLazySingleton<community::ServerScreens>(
        [](ServiceRegistry&) { return std::make_unique<NoChannelOnScreen>(); });
    // The theme function is moved away here, so this has to stay its last use; the language lambda
    // above holds its own copy.
    registry.get<shell::RouteScreens>().add(serversRouteScreens(registry, std::move(theme)));
}

// Makes the module's types known to QML under kUri, version 1.0. The two singletons are existing
// C++ objects, which must outlive the engine that uses them.
void registerServersQmlTypes(ThemeController& theme, ServiceRegistry& registry) {
    // Being static, it is created on the first call only, with that call's theme, and stays alive
    // for the rest of the process, as a registered singleton instance needs.
    static TextMap* texts = new TextMap(kServersTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "ServersTexts", texts);
    qmlRegisterSingletonInstance(kUri, 1, 0, "ServersScreens", &screensOf(registry, theme));
    // QML reports this text if a view tries to create one of the facades itself. Registering them
    // still lets views name them as property types; the instances come from ServersScreens, the
    // routes or other facades.
    const QString made = QStringLiteral("made by the server screens");
    qmlRegisterUncreatableType<ServerListFacade>(kUri, 1, 0, "ServerListFacade", made);
    qmlRegisterUncreatableType<JoinServerFacade>(kUri, 1, 0, "JoinServerFacade", made);
    qmlRegisterUncreatableType<CreateServerFacade>(kUri, 1, 0, "CreateServerFacade", made);
    qmlRegisterUncreatableType<ServerPageFacade>(kUri, 1, 0, "ServerPageFacade", made);
    qmlRegisterUncreatableType<ServerWorkspaceFacade>(kUri, 1, 0, "ServerWorkspaceFacade", made);
    qmlRegisterUncreatableType<ServerInviteFacade>(kUri, 1, 0, "ServerInviteFacade", made);
    qmlRegisterUncreatableType<ServerRolesFacade>(kUri, 1, 0, "ServerRolesFacade", made);
    qmlRegisterUncreatableType<RoleFormFacade>(kUri, 1, 0, "RoleFormFacade", made);
    qmlRegisterUncreatableType<ServerMembersFacade>(kUri, 1, 0, "ServerMembersFacade", made);
    qmlRegisterUncreatableType<ServerMenuFacade>(kUri, 1, 0, "ServerMenuFacade", made);
    qmlRegisterUncreatableType<SendToFriendsFacade>(kUri, 1, 0, "SendToFriendsFacade", made);
    qmlRegisterUncreatableType<ServerLevelMenuFacade>(kUri, 1, 0, "ServerLevelMenuFacade", made);
    // The one type here that views declare themselves, so it needs a default constructor.
    qmlRegisterType<UpperCaseFormatter>(kUri, 1, 0, "UpperCaseFormatter");
}

void addServersQmlModule(ServiceRegistry& registry) {
    // Only stores the callback. The theme comes from the design runtime passed in when it runs, so
    // it need not exist when the module is added.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Servers"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        registerServersQmlTypes(design.theme(), r);
                                    }});
}

}  // namespace kavru::servers
