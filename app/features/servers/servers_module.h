#pragma once

// The community server screens: the server list and the desktop server
// workspace, the server screen, joining and creating a server. Its holders
// and services in the registry, its QML module (Kavru.Servers) and its
// route screens.

#include <QObject>
#include <QString>

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::servers {

struct ServerRouteArgs;

// The one server list holder and the ports it answers, the workspace's
// selection (`ServerWorkspaceCubit`), the per-server channel lists (empty
// until the channel screens bind theirs) and members holders, the services
// the area's screens call, and the route screens "server-list", "join-server",
// "create-server" and "server" (their texts follow `theme`).
void registerServers(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The QML module Kavru.Servers: "ServersTexts", "ServersScreens" and the
// facades. Its screens need what the program binds to the area's ports:
// `ServerListActions`, `ServerCreation`, `ServerInvites`, `ServerMembership`,
// `LiveServerPermissions`, `ServerInviteCodes`, `InviteLinkOut`,
// `ServerRolesMaker`, `ServersNavigator`, `ServerReports`, `ServerIcons`, `InviteFriends`, the friends' presence,
// `community::NotificationLevels` and the faces (`media::FaceReads`).
void registerServersQmlTypes(ThemeController& theme, ServiceRegistry& registry);
void addServersQmlModule(ServiceRegistry& registry);

// Makes the area's forms from the registry's ports when a view asks. QML
// reads it as the singleton "ServersScreens".
class ServersScreens final : public QObject {
    Q_OBJECT
public:
    ServersScreens(ServiceRegistry& registry, ThemeController& theme, QObject* parent = nullptr);

    // A join flow (owned by the caller's view); a given code is looked up at once.
    Q_INVOKABLE QObject* joinServerForm(const QString& code);
    // A create form (owned by the caller's view).
    Q_INVOKABLE QObject* createServerForm();
    // A server's invite code for the dialog (owned by the caller's view);
    // replacing it is offered by the list's live row.
    Q_INVOKABLE QObject* serverInviteForm(const QString& serverId, const QString& serverName);
    // The same over given arguments, owned by the caller.
    QObject* inviteForm(const ServerRouteArgs& args);
    // The compact invite page.
    Q_INVOKABLE void pushServerInvite(const QString& serverId, const QString& serverName);
    // "/servers/{id}/roles"; the user's permissions come from the list.
    Q_INVOKABLE void pushServerRoles(const QString& serverId, const QString& serverName, bool owner);
    // The members page's facade over a new members holder (owned by the
    // view).
    Q_INVOKABLE QObject* serverMembersPage(const QString& serverId, const QString& serverName);
    // The roles page's facade over a new roles holder (owned by the view).
    Q_INVOKABLE QObject* serverRolesPage(const QString& serverId, const QString& serverName, bool owner);
    // The compact forms: the join and create pages.
    Q_INVOKABLE void pushJoinServer(const QString& code);
    Q_INVOKABLE void pushCreateServer();
    // The server menu's own entries for one server (owned by the view).
    Q_INVOKABLE QObject* serverMenu(const QString& serverId);
    // One opening of a server's notification levels (owned by the view).
    Q_INVOKABLE QObject* serverLevels(const QString& serverId);
    // The invite view's friends to send `link` to (owned by the view).
    Q_INVOKABLE QObject* sendToFriends(const QString& serverId, const QString& link);
    // Whether a server can be reported, and the report sheet about it.
    Q_INVOKABLE bool reportOffered() const;
    Q_INVOKABLE void reportServer(const QString& serverId, const QString& serverName);

private:
    ServiceRegistry& registry_;
    ThemeController& theme_;
};

}  // namespace kavru::servers
