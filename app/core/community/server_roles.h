#pragma once

// One server's roles for the roles page: the roles, the caller's rank, how
// many members hold each role and the caller's own permissions; creating,
// editing, deleting and reordering roles. Made per roles page.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "core/community/failure_text.h"
#include "core/community/role_ladder.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kavru {
class SessionTokens;
namespace social {
class ServerPermissionsNudge;
}
}  // namespace kavru

namespace kavru::community {

// The editable values of a role.
struct RoleDraft {
    QString name;
    std::optional<int64_t> color;  // none: no colour
    Permissions permissions;
    bool displaySeparately = false;
    bool mentionable = false;

    static RoleDraft of(const Role& role);
    bool operator==(const RoleDraft&) const = default;
};

enum class ServerRolesStatus { loading, ready, error };

struct ServerRolesState {
    ServerRolesStatus status = ServerRolesStatus::loading;
    std::vector<Role> roles;
    Rank rank;
    std::map<QString, int64_t> holders;
    std::optional<Permissions> actorPermissions;
    std::optional<FailureText> error;
    std::optional<FailureText> actionError;
    bool saving = false;

    // The roles without the everyone role, in list order.
    std::vector<Role> ordinary() const;
    std::optional<Role> everyone() const;
    bool mayGrant(Permission permission) const;
    bool mayTouch(const Role& role) const;
    // None when the order (role ids, highest first) may be sent.
    std::optional<QString> reorderRefusal(const AppLocalizations& texts, const QStringList& order) const;
    bool mayReorder(const QStringList& order) const;
    RoleDraft newRoleDraft() const;
};

struct ServerRolesLoadRequested {};
struct ServerRolesPermissionsNudged {};
struct ServerRoleCreateRequested {
    RoleDraft draft;
};
struct ServerRoleEditRequested {
    QString roleId;
    RoleDraft draft;
};
struct ServerRoleDeleteRequested {
    QString roleId;
};
struct ServerRolesReorderRequested {
    QStringList roleIds;  // highest first
};

using ServerRolesEvent = std::variant<ServerRolesLoadRequested, ServerRolesPermissionsNudged, ServerRoleCreateRequested,
                                      ServerRoleEditRequested, ServerRoleDeleteRequested, ServerRolesReorderRequested>;

// What the roles holder asks of the service and the session. Failures are
// thrown.
class ServerRolesPorts {
public:
    virtual ~ServerRolesPorts() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::vector<Role>> listRoles(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ServerSummary>> listServers() = 0;
    virtual QCoro::Task<void> createRole(QString serverId, RoleDraft draft) = 0;
    virtual QCoro::Task<void> editRole(QString serverId, QString roleId, RoleEdit edit) = 0;
    virtual QCoro::Task<void> deleteRole(QString serverId, QString roleId) = 0;
    virtual QCoro::Task<void> reorderRoles(QString serverId, QStringList roleIds) = 0;
};

class ApiServerRolesPorts final : public ServerRolesPorts {
public:
    ApiServerRolesPorts(ServerApi& api, SessionTokens& tokens) : api_(api), tokens_(tokens) {}

    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::vector<Role>> listRoles(QString serverId) override;
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override;
    QCoro::Task<std::vector<ServerSummary>> listServers() override;
    QCoro::Task<void> createRole(QString serverId, RoleDraft draft) override;
    QCoro::Task<void> editRole(QString serverId, QString roleId, RoleEdit edit) override;
    QCoro::Task<void> deleteRole(QString serverId, QString roleId) override;
    QCoro::Task<void> reorderRoles(QString serverId, QStringList roleIds) override;

private:
    ServerApi& api_;
    SessionTokens& tokens_;
};

class ServerRolesBloc final : public Bloc<ServerRolesState, ServerRolesEvent> {
public:
    // `routePermissions` and `routeRole`: the caller's as the screen's route
    // carries them.
    ServerRolesBloc(ServerRolesPorts& ports, social::ServerPermissionsNudge& nudge,
                    std::optional<Permissions> routePermissions, ServerRole routeRole, QString serverId);

    const QString& serverId() const { return serverId_; }

protected:
    void onClose() override;

private:
    QCoro::Task<> load();
    // Only the newest read publishes.
    QCoro::Task<> read();
    QCoro::Task<> write(std::function<QCoro::Task<void>()> change);
    QCoro::Task<> reorder(QStringList order);
    RoleEdit editOf(const QString& roleId, const RoleDraft& draft) const;

    ServerRolesPorts& ports_;
    social::ServerPermissionsNudge& nudge_;
    bool routeOwner_ = false;
    QString serverId_;
    int64_t generation_ = 0;
    int changesRunning_ = 0;
    Subscription nudgeSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
