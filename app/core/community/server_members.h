#pragma once

// One server's members, bans and roles, and every moderation action on its
// members. Made per server screen and closed with it.

#include "base/async/completer.h"
#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "core/community/failure_text.h"
#include "core/community/role_ladder.h"
#include "core/network/bot_models.h"
#include "core/network/server_api.h"

#include <QCoroTask>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kavru {
class SessionTokens;
namespace social {
class ServerPermissionsNudge;
}
namespace storage {
class AppDatabase;
}
}  // namespace kavru

namespace kavru::community {

enum class ServerMembersStatus { loading, ready, error };

struct ServerMembersState {
    ServerMembersStatus status = ServerMembersStatus::loading;
    std::vector<ServerMember> members;
    std::vector<ServerBan> bans;  // empty when the caller may not ban
    std::vector<Role> roles;
    QString selfUserId;                      // empty when no user is signed in
    std::optional<FailureText> error;        // why the first read failed
    std::optional<FailureText> actionError;  // why the last action failed
    bool left = false;

    const ServerMember* self() const;
    // Member when the signed-in user is not listed.
    ServerRole callerRole() const;
    Rank callerRank() const;
    std::vector<Role> rolesOf(const ServerMember& member) const;
    std::vector<Role> assignable() const;
};

struct ServerMembersLoadRequested {};
struct ServerMembersRefreshRequested {};
struct ServerMembersPermissionsNudged {};
// A realtime event said the members or the bots' commands changed.
struct ServerMembersDoorbellRang {};
// `batch`: one of a bulk verb's events (ServerMembersBloc::openBatch), 0 alone.
struct ServerMemberKickRequested {
    QString userId;
    int64_t batch = 0;
};
struct ServerMemberBanRequested {
    QString userId;
    int64_t batch = 0;
};
struct ServerMemberUnbanRequested {
    QString userId;
};
struct ServerMemberVoiceMuteRequested {
    QString userId;
    bool muted = true;
};
struct ServerMemberVoiceDisconnectRequested {
    QString userId;
};
struct ServerMemberVoiceMoveRequested {
    QString userId;
    QString channelId;
};
struct ServerMemberRoleAssigned {
    QString userId;
    QString roleId;
};
struct ServerMemberRoleRemoved {
    QString userId;
    QString roleId;
};
struct ServerBotReadAllRequested {
    QString botId;
    bool on = false;
};
struct ServerOwnershipTransferRequested {
    QString userId;
};
struct ServerLeaveRequested {};

// A request on a member or on the caller's own membership.
using ServerMemberAction =
    std::variant<ServerMemberKickRequested, ServerMemberBanRequested, ServerMemberUnbanRequested,
                 ServerMemberVoiceMuteRequested, ServerMemberVoiceDisconnectRequested, ServerMemberVoiceMoveRequested,
                 ServerMemberRoleAssigned, ServerMemberRoleRemoved, ServerBotReadAllRequested,
                 ServerOwnershipTransferRequested, ServerLeaveRequested>;

using ServerMembersEvent =
    std::variant<ServerMembersLoadRequested, ServerMembersRefreshRequested, ServerMembersPermissionsNudged,
                 ServerMembersDoorbellRang, ServerMemberKickRequested, ServerMemberBanRequested,
                 ServerMemberUnbanRequested, ServerMemberVoiceMuteRequested, ServerMemberVoiceDisconnectRequested,
                 ServerMemberVoiceMoveRequested, ServerMemberRoleAssigned, ServerMemberRoleRemoved,
                 ServerBotReadAllRequested, ServerOwnershipTransferRequested, ServerLeaveRequested>;

// The caller's permissions as the server list holds them now.
class LiveServerPermissions {
public:
    virtual ~LiveServerPermissions() = default;
    // None when the list has no row for the server; else the row's
    // permissions (which may be none).
    virtual std::optional<std::optional<Permissions>> permissionsOf(const QString& serverId) const = 0;
};

// Knows no server: the route's permissions hold.
class NoLiveServerPermissions final : public LiveServerPermissions {
public:
    std::optional<std::optional<Permissions>> permissionsOf(const QString&) const override { return std::nullopt; }
};

// Where the members' names and avatar stamps are kept for other screens.
class MemberFaces {
public:
    virtual ~MemberFaces() = default;
    virtual QCoro::Task<void> storeMembers(std::vector<ServerMember> members) = 0;
};

// What the members holder asks of the service, the session and the role
// cache. Failures are thrown.
class ServerMembersPorts {
public:
    virtual ~ServerMembersPorts() = default;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) = 0;
    virtual QCoro::Task<std::vector<ServerBan>> listBans(QString serverId) = 0;
    virtual QCoro::Task<std::vector<Role>> listRoles(QString serverId) = 0;
    virtual QCoro::Task<std::vector<Role>> cachedRoles(QString serverId) = 0;
    virtual QCoro::Task<void> cacheRoles(QString serverId, std::vector<Role> roles) = 0;
    virtual QCoro::Task<void> act(QString serverId, ServerMemberAction action) = 0;
    virtual QCoro::Task<BotAsk> botAsk(QString botName) = 0;
};

// The ports over the service's API, the session's items and the database.
class ApiServerMembersPorts final : public ServerMembersPorts {
public:
    ApiServerMembersPorts(ServerApi& api, SessionTokens& tokens, storage::AppDatabase& db)
        : api_(api), tokens_(tokens), db_(db) {}

    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::vector<ServerMember>> listMembers(QString serverId) override;
    QCoro::Task<std::vector<ServerBan>> listBans(QString serverId) override;
    QCoro::Task<std::vector<Role>> listRoles(QString serverId) override;
    QCoro::Task<std::vector<Role>> cachedRoles(QString serverId) override;
    QCoro::Task<void> cacheRoles(QString serverId, std::vector<Role> roles) override;
    QCoro::Task<void> act(QString serverId, ServerMemberAction action) override;
    QCoro::Task<BotAsk> botAsk(QString botName) override;

private:
    ServerApi& api_;
    SessionTokens& tokens_;
    storage::AppDatabase& db_;
};

struct ServerMembersDeps {
    ServerMembersPorts& ports;
    MemberFaces& faces;
    LiveServerPermissions& live;
    social::ServerPermissionsNudge& nudge;
    Stream<QString>& botCommandsChanged;  // server ids
    Stream<QString>& membersChanged;      // server ids
};

class ServerMembersBloc final : public Bloc<ServerMembersState, ServerMembersEvent> {
public:
    // At most this many member requests run at once.
    static constexpr int kActionsInFlight = 4;

    // `routePermissions`: the caller's permissions as the screen's route
    // carries them, used while the server list has no row for the server.
    ServerMembersBloc(ServerMembersDeps deps, std::optional<Permissions> routePermissions, QString serverId);

    const QString& serverId() const { return serverId_; }
    // Opens a bulk verb of `size` events; they carry the answer as their
    // batch and the list is read once after the last of them.
    int64_t openBatch(int size);
    // Reads the list again, keeping the rows when that fails; completes with
    // the state once a read that started after the call has settled.
    QCoro::Task<ServerMembersState> refresh();
    // What the bot asks of a server it joins.
    QCoro::Task<BotAsk> readBotAsk(QString botName);

protected:
    void onClose() override;

private:
    struct Batch {
        int remaining = 0;
        bool anySucceeded = false;
    };

    QCoro::Task<> load();
    QCoro::Task<> nudged();
    QCoro::Task<> readRoles();
    // Single flight: a call while a read runs is answered by one more read
    // after it, shared by every such call.
    QCoro::Task<> reload(bool keepOnFailure);
    QCoro::Task<> readOnce(int64_t generation, bool keepOnFailure);
    QCoro::Task<std::vector<ServerBan>> readBans();
    QCoro::Task<> act(ServerMemberAction action, int64_t batch);
    QCoro::Task<> leave();
    QCoro::Task<> takeSlot();
    void giveSlot();
    std::optional<Permissions> permissions() const;

    ServerMembersDeps deps_;
    std::optional<Permissions> routePermissions_;
    QString serverId_;
    int64_t generation_ = 0;
    int64_t rolesGeneration_ = 0;
    std::optional<Completer<void>> running_;
    std::optional<Completer<void>> rerun_;
    bool rerunKeeps_ = true;
    int inFlight_ = 0;
    std::deque<Completer<void>> slotWaiters_;
    int64_t nextBatch_ = 0;
    std::map<int64_t, Batch> batches_;
    Subscription nudgeSub_;
    Subscription membersSub_;
    Subscription commandsSub_;
    Lifetime lifetime_;
};

}  // namespace kavru::community
