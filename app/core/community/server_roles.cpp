/*
 * Keeps one server's roles state up to date and runs changes to it. Load and nudge events go
 * through load() to read(), which fetches the user id, roles, members and server list in turn and
 * publishes them as one new state. Create, edit, delete and reorder events go through write(),
 * which calls the port and, once that succeeds, runs read() so the state shows what the service
 * now holds. Events run concurrently, so generation_ discards reads that a newer one has
 * overtaken, and changesRunning_ counts the writes still pending.
 */
#include "core/community/server_roles.h"

#include "core/network/session_tokens.h"
#include "core/social/presence_stores.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace kavru::community {

namespace {

constexpr TextPair kReorderRefused{"You can't move a role to or above your own.",
                                   "Bir rolü kendi rolünün hizasına ya da üstüne taşıyamazsın."};

// Lets the constructor hand Bloc a first state that already carries the route's permissions, so
// mayGrant() has something to answer from before the first read ends.
ServerRolesState rolesStateWith(std::optional<Permissions> actorPermissions) {
    ServerRolesState s;
    s.actorPermissions = std::move(actorPermissions);
    return s;
}

}  // namespace

RoleDraft RoleDraft::of(const Role& role) {
    return RoleDraft{role.name, role.color, role.permissions, role.displaySeparately, role.mentionable};
}

// ------------------------------------------------------------------ state

std::vector<Role> ServerRolesState::ordinary() const {
    std::vector<Role> out;
    std::copy_if(roles.begin(), roles.end(), std::back_inserter(out), [](const Role& r) { return !r.isEveryone; });
    return out;
}

std::optional<Role> ServerRolesState::everyone() const {
    const auto it = std::find_if(roles.begin(), roles.end(), [](const Role& r) { return r.isEveryone; });
    if (it == roles.end()) return std::nullopt;
    return *it;
}

bool ServerRolesState::mayGrant(Permission permission) const {
    return permits(actorPermissions, permission);
}

bool ServerRolesState::mayTouch(const Role& role) const {
    return community::mayTouch(rank, role);
}

// Accepts only a full permutation of the ordinary roles: same count, known ids, no duplicates. The
// first of n ids gets position n and the last gets 1. Say A, B and C hold 3, 2 and 1 and a caller
// who is not the owner has rank position 3. The order A, C, B passes, since A keeps 3 while C and
// B swap 1 and 2. The order B, A, C is refused, since B would rise to 3.
bool ServerRolesState::mayReorder(const QStringList& order) const {
    const std::vector<Role> movable = ordinary();
    if (qsizetype(movable.size()) != order.size()) return false;
    QSet<QString> seen;
    const auto n = int64_t(order.size());
    for (qsizetype j = 0; j < order.size(); ++j) {
        const auto it = std::find_if(movable.begin(), movable.end(), [&](const Role& r) { return r.id == order[j]; });
        if (it == movable.end() || seen.contains(order[j])) return false;
        seen.insert(order[j]);
        const int64_t position = n - int64_t(j);
        // A role that keeps its position is skipped before the rank test, so roles at or above the
        // caller's own may be in the list as long as they stay put.
        if (position == it->position || rank.isOwner) continue;
        // Both ends of a move count: the old position and the new one must each lie below the
        // caller's rank.
        if (it->position >= rank.position || position >= rank.position) return false;
    }
    return true;
}

std::optional<QString> ServerRolesState::reorderRefusal(const AppLocalizations& texts, const QStringList& order) const {
    if (mayReorder(order)) return std::nullopt;
    return kReorderRefused.pick(texts);
}

// Passes the colour of every role, the everyone role and colourless ones included, to
// nextRoleColor() to choose the new one. The name starts empty.
RoleDraft ServerRolesState::newRoleDraft() const {
    std::vector<std::optional<int64_t>> colors;
    for (const Role& role : roles) colors.push_back(role.color);
    return RoleDraft{QString(), nextRoleColor(colors), Permissions(), false, false};
}

// ------------------------------------------------------------------ ports

QCoro::Task<std::optional<QString>> ApiServerRolesPorts::ownUserId() {
    co_return co_await tokens_.getUserId();
}

QCoro::Task<std::vector<Role>> ApiServerRolesPorts::listRoles(QString serverId) {
    co_return co_await api_.listRoles(serverId);
}

QCoro::Task<std::vector<ServerMember>> ApiServerRolesPorts::listMembers(QString serverId) {
    co_return co_await api_.listMembers(serverId);
}

QCoro::Task<std::vector<ServerSummary>> ApiServerRolesPorts::listServers() {
    co_return co_await api_.listServers();
}

QCoro::Task<void> ApiServerRolesPorts::createRole(QString serverId, RoleDraft draft) {
    co_await api_.createRole(serverId, draft.name, draft.color, draft.permissions, draft.displaySeparately,
                             draft.mentionable);
}

QCoro::Task<void> ApiServerRolesPorts::editRole(QString serverId, QString roleId, RoleEdit edit) {
    co_await api_.editRole(serverId, roleId, edit);
}

QCoro::Task<void> ApiServerRolesPorts::deleteRole(QString serverId, QString roleId) {
    co_await api_.deleteRole(serverId, roleId);
}

QCoro::Task<void> ApiServerRolesPorts::reorderRoles(QString serverId, QStringList roleIds) {
    co_await api_.reorderRoles(serverId, roleIds);
}

// ------------------------------------------------------------------ holder

ServerRolesBloc::ServerRolesBloc(ServerRolesPorts& ports, social::ServerPermissionsNudge& nudge,
                                 std::optional<Permissions> routePermissions, ServerRole routeRole, QString serverId)
    : Bloc(rolesStateWith(std::move(routePermissions)), BlocEvents::concurrent),
      ports_(ports),
      nudge_(nudge),
      routeOwner_(routeRole == ServerRole::owner),
      serverId_(std::move(serverId)) {
    on<ServerRolesLoadRequested>([this](const ServerRolesLoadRequested&) { return load(); });
    on<ServerRolesPermissionsNudged>([this](const ServerRolesPermissionsNudged&) { return load(); });
    on<ServerRoleCreateRequested>([this](const ServerRoleCreateRequested& e) {
        RoleDraft draft = e.draft;
        draft.name = draft.name.trimmed();
        return write([this, draft] { return ports_.createRole(serverId_, draft); });
    });
    on<ServerRoleEditRequested>([this](const ServerRoleEditRequested& e) {
        // The edit is worked out here, from the roles in the state as the event is handled, and
        // not again when the request runs.
        RoleEdit edit = editOf(e.roleId, e.draft);
        QString roleId = e.roleId;
        return write([this, roleId, edit] { return ports_.editRole(serverId_, roleId, edit); });
    });
    on<ServerRoleDeleteRequested>([this](const ServerRoleDeleteRequested& e) {
        QString roleId = e.roleId;
        return write([this, roleId] { return ports_.deleteRole(serverId_, roleId); });
    });
    on<ServerRolesReorderRequested>([this](const ServerRolesReorderRequested& e) { return reorder(e.roleIds); });

    // The callback checks the guard before it touches this object, so a nudge that arrives after
    // the holder's lifetime has ended adds no event.
    const auto guard = lifetime_.guard();
    nudgeSub_ = nudge_.about(serverId_, [this, guard] {
        if (guard.alive()) add(ServerRolesPermissionsNudged{});
    });
}

void ServerRolesBloc::onClose() {
    nudgeSub_.cancel();
}

// Fills in only the fields that may change for the kind of role. The everyone role gets its
// permissions and nothing else, and a bot's role gets all but its name. An id that is not in the
// state is treated as an ordinary role, so every field is set.
RoleEdit ServerRolesBloc::editOf(const QString& roleId, const RoleDraft& draft) const {
    const auto everyone = state().everyone();
    const bool isEveryone = everyone && everyone->id == roleId;
    const auto& roles = state().roles;
    const bool isBotRole =
        std::any_of(roles.begin(), roles.end(), [&](const Role& r) { return r.id == roleId && r.botId.has_value(); });
    RoleEdit edit;
    edit.permissions = draft.permissions;
    if (isEveryone) return edit;
    if (!isBotRole) edit.name = draft.name.trimmed();
    edit.color = ColorEdit{draft.color};
    edit.displaySeparately = draft.displaySeparately;
    edit.mentionable = draft.mentionable;
    return edit;
}

QCoro::Task<> ServerRolesBloc::load() {
    // A page that is already ready stays ready while it reads again, so a nudge does not replace
    // the shown roles with a loading state.
    if (state().status != ServerRolesStatus::ready) {
        ServerRolesState next = state();
        next.status = ServerRolesStatus::loading;
        emitState(std::move(next));
    }
    auto reading = read();
    co_await std::move(reading);
}

QCoro::Task<> ServerRolesBloc::read() {
    const auto guard = lifetime_.guard();
    // Taking a new number makes every read still under way stale; each compares its own number
    // after its awaits and before it emits.
    const int64_t generation = ++generation_;
    std::vector<Role> roles;
    std::vector<ServerMember> members;
    QString self;
    std::exception_ptr failure;
    try {
        auto asking = ports_.ownUserId();
        std::optional<QString> own = co_await guarded(guard, std::move(asking));
        self = own.value_or(QString());
        auto listingRoles = ports_.listRoles(serverId_);
        roles = co_await guarded(guard, std::move(listingRoles));
        auto listingMembers = ports_.listMembers(serverId_);
        members = co_await guarded(guard, std::move(listingMembers));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (generation != generation_) co_return;
        ServerRolesState next = state();
        // Once roles have been shown, a failed read keeps them and reports through actionError.
        // Only a page that has never become ready, or is in error, turns to the error status.
        if (next.status == ServerRolesStatus::ready) {
            next.actionError = FailureText::of(failure);
        } else {
            next.status = ServerRolesStatus::error;
            next.error = FailureText::of(failure);
        }
        emitState(std::move(next));
        co_return;
    }
    // The outer optional stays empty when the server is not found or the listing fails, and the
    // permissions already in the state are kept. A found row replaces them, even when its own
    // permissions are none.
    std::optional<std::optional<Permissions>> actor;
    try {
        auto listingServers = ports_.listServers();
        std::vector<ServerSummary> listed = co_await guarded(guard, std::move(listingServers));
        const auto servers = openable(listed);
        for (const ServerSummary& server : servers) {
            if (server.id == serverId_) actor = server.permissions;
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    if (generation != generation_) co_return;
    const ServerMember* caller = nullptr;
    for (const ServerMember& member : members) {
        if (member.userId == self) caller = &member;
    }
    // The route's role decides ownership only when the signed-in user is not among the listed
    // members.
    const bool owner = caller ? caller->role == ServerRole::owner : routeOwner_;
    // The rank and the holder counts both need the roles, so they are computed before the list is
    // moved into the state below.
    const Rank rank = rankOf(caller ? caller->roleIds : std::nullopt, owner, roles);
    const auto holders = roleHolderCounts(members, roles);

    ServerRolesState next = state();
    next.status = ServerRolesStatus::ready;
    next.roles = std::move(roles);
    next.rank = rank;
    next.holders = holders;
    if (actor) next.actorPermissions = *actor;
    next.actionError.reset();
    emitState(std::move(next));
}

// Takes the change by value so that the callable and its captures live in this coroutine's frame
// until the request ends. Failures of the change end up in actionError and are not thrown to the
// event handler.
QCoro::Task<> ServerRolesBloc::write(std::function<QCoro::Task<void>()> change) {
    const auto guard = lifetime_.guard();
    ++changesRunning_;
    ServerRolesState started = state();
    started.saving = true;
    started.actionError.reset();
    emitState(std::move(started));
    std::exception_ptr failure;
    try {
        auto changing = change();
        co_await guarded(guard, std::move(changing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed change skips the read. A read that fails here stores its own actionError, which the
    // state fetched afterwards still carries.
    if (!failure) {
        auto reading = read();
        co_await guarded(guard, std::move(reading));
    }
    ServerRolesState done = state();
    // With two writes running, the first to finish brings the count from 2 to 1 and saving stays
    // true; the second brings it to 0 and clears it.
    done.saving = --changesRunning_ > 0;
    if (failure) done.actionError = FailureText::of(failure);
    emitState(std::move(done));
}

QCoro::Task<> ServerRolesBloc::reorder(QStringList order) {
    // A refused order is answered from the local state alone: the port is not called and saving is
    // never raised.
    if (!state().mayReorder(order)) {
        ServerRolesState next = state();
        next.actionError = FailureText::of(kReorderRefused);
        emitState(std::move(next));
        co_return;
    }
    std::function<QCoro::Task<void>()> change = [this, order] { return ports_.reorderRoles(serverId_, order); };
    auto writing = write(std::move(change));
    co_await std::move(writing);
}

}  // namespace kavru::community
