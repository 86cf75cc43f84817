/*
 * Holds the members, bans and roles of one server and carries out actions on them. Reads go
 * through reload(), which runs one pass at a time and folds requests made meanwhile into a single
 * further pass; readOnce() then publishes members and bans together. Roles are read separately,
 * with the local copy as a fallback. Actions pass through a limited number of slots, and a
 * success, or the end of a batch with at least one success, triggers a reload. Handlers overlap,
 * so each one copies state() after its last wait and changes only its own fields; generation
 * counters discard answers that were overtaken.
 */
#include "core/community/server_members.h"

#include "core/network/api_exception.h"
#include "core/network/session_tokens.h"
#include "core/social/presence_stores.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kavru::community {

// ------------------------------------------------------------------ state

const ServerMember* ServerMembersState::self() const {
    // The pointer leads into this state's own member list and is valid only as long as that state.
    // It is null while the list has no row for selfUserId, for instance before the first read.
    const auto it =
        std::find_if(members.begin(), members.end(), [&](const ServerMember& m) { return m.userId == selfUserId; });
    return it == members.end() ? nullptr : &*it;
}

ServerRole ServerMembersState::callerRole() const {
    const ServerMember* me = self();
    // Without an own row the caller counts as a plain member, so nothing is offered on the
    // strength of an unknown role.
    return me ? me->role : ServerRole::member;
}

Rank ServerMembersState::callerRank() const {
    const ServerMember* me = self();
    // The owner flag is passed beside the role ids, so ownership counts even when the member row
    // carries no ids.
    return rankOf(me ? me->roleIds : std::nullopt, callerRole() == ServerRole::owner, roles);
}

std::vector<Role> ServerMembersState::rolesOf(const ServerMember& member) const {
    return heldRoles(member.roleIds, roles);
}

std::vector<Role> ServerMembersState::assignable() const {
    return assignableRoles(roles, callerRank());
}

// ------------------------------------------------------------------ ports

QCoro::Task<std::optional<QString>> ApiServerMembersPorts::ownUserId() {
    co_return co_await tokens_.getUserId();
}

QCoro::Task<std::vector<ServerMember>> ApiServerMembersPorts::listMembers(QString serverId) {
    co_return co_await api_.listMembers(serverId);
}

QCoro::Task<std::vector<ServerBan>> ApiServerMembersPorts::listBans(QString serverId) {
    co_return co_await api_.listBans(serverId);
}

QCoro::Task<std::vector<Role>> ApiServerMembersPorts::listRoles(QString serverId) {
    co_return co_await api_.listRoles(serverId);
}

QCoro::Task<std::vector<Role>> ApiServerMembersPorts::cachedRoles(QString serverId) {
    co_return co_await readCachedRoles(db_, serverId);
}

QCoro::Task<void> ApiServerMembersPorts::cacheRoles(QString serverId, std::vector<Role> roles) {
    co_await writeCachedRoles(db_, serverId, std::move(roles));
}

QCoro::Task<void> ApiServerMembersPorts::act(QString serverId, ServerMemberAction action) {
    const ServerApi& api = api_;
    // The branches take references into `action`, which is a parameter of this coroutine and
    // therefore lives until the call below has ended.
    auto call = std::visit(
        [&](const auto& a) -> QCoro::Task<> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, ServerMemberKickRequested>) {
                return api.kickMember(serverId, a.userId);
            } else if constexpr (std::is_same_v<A, ServerMemberBanRequested>) {
                return api.banMember(serverId, a.userId);
            } else if constexpr (std::is_same_v<A, ServerMemberUnbanRequested>) {
                return api.unbanMember(serverId, a.userId);
            } else if constexpr (std::is_same_v<A, ServerMemberVoiceMuteRequested>) {
                return a.muted ? api.voiceMuteMember(serverId, a.userId) : api.voiceUnmuteMember(serverId, a.userId);
            } else if constexpr (std::is_same_v<A, ServerMemberVoiceDisconnectRequested>) {
                return api.voiceDisconnectMember(serverId, a.userId);
            } else if constexpr (std::is_same_v<A, ServerMemberVoiceMoveRequested>) {
                return api.voiceMoveMember(serverId, a.userId, a.channelId);
            } else if constexpr (std::is_same_v<A, ServerMemberRoleAssigned>) {
                return api.assignRole(serverId, a.userId, a.roleId);
            } else if constexpr (std::is_same_v<A, ServerMemberRoleRemoved>) {
                return api.removeRole(serverId, a.userId, a.roleId);
            } else if constexpr (std::is_same_v<A, ServerBotReadAllRequested>) {
                return api.setBotReadAll(serverId, a.botId, a.on);
            } else if constexpr (std::is_same_v<A, ServerOwnershipTransferRequested>) {
                return api.transferOwnership(serverId, a.userId);
            } else {
                // Leaving is the last branch, so this check makes a newly added action without its
                // own branch a build error; otherwise it would end up leaving the server.
                static_assert(std::is_same_v<A, ServerLeaveRequested>);
                return api.leaveServer(serverId);
            }
        },
        action);
    co_await std::move(call);
}

QCoro::Task<BotAsk> ApiServerMembersPorts::botAsk(QString botName) {
    const BotAddScreen screen = co_await api_.botAddScreen(botName);
    co_return screen.ask;
}

// ------------------------------------------------------------------ holder

ServerMembersBloc::ServerMembersBloc(ServerMembersDeps deps, std::optional<Permissions> routePermissions,
                                     QString serverId)
    : Bloc(ServerMembersState{}, BlocEvents::concurrent),
      deps_(deps),
      routePermissions_(std::move(routePermissions)),
      serverId_(std::move(serverId)) {
    on<ServerMembersLoadRequested>([this](const ServerMembersLoadRequested&) { return load(); });
    // An explicit refresh keeps the shown list when it fails, by passing true; nudges, doorbells
    // and loads pass false and turn a failure into the error status.
    on<ServerMembersRefreshRequested>([this](const ServerMembersRefreshRequested&) { return reload(true); });
    on<ServerMembersPermissionsNudged>([this](const ServerMembersPermissionsNudged&) { return nudged(); });
    on<ServerMembersDoorbellRang>([this](const ServerMembersDoorbellRang&) -> QCoro::Task<> {
        // A doorbell only renews a list that is already shown. In any other status the handler
        // returns a finished task and reads nothing.
        if (state().status == ServerMembersStatus::ready) return reload(false);
        return []() -> QCoro::Task<> { co_return; }();
    });
    // Kick and ban carry the id of a batch from openBatch(). The other actions pass 0 and decide
    // about the reload on their own.
    on<ServerMemberKickRequested>([this](const ServerMemberKickRequested& e) { return act(e, e.batch); });
    on<ServerMemberBanRequested>([this](const ServerMemberBanRequested& e) { return act(e, e.batch); });
    on<ServerMemberUnbanRequested>([this](const ServerMemberUnbanRequested& e) { return act(e, 0); });
    on<ServerMemberVoiceMuteRequested>([this](const ServerMemberVoiceMuteRequested& e) { return act(e, 0); });
    on<ServerMemberVoiceDisconnectRequested>(
        [this](const ServerMemberVoiceDisconnectRequested& e) { return act(e, 0); });
    on<ServerMemberVoiceMoveRequested>([this](const ServerMemberVoiceMoveRequested& e) { return act(e, 0); });
    on<ServerMemberRoleAssigned>([this](const ServerMemberRoleAssigned& e) { return act(e, 0); });
    on<ServerMemberRoleRemoved>([this](const ServerMemberRoleRemoved& e) { return act(e, 0); });
    on<ServerBotReadAllRequested>([this](const ServerBotReadAllRequested& e) { return act(e, 0); });
    on<ServerOwnershipTransferRequested>([this](const ServerOwnershipTransferRequested& e) { return act(e, 0); });
    on<ServerLeaveRequested>([this](const ServerLeaveRequested&) { return leave(); });

    const auto guard = lifetime_.guard();
    nudgeSub_ = deps_.nudge.about(serverId_, [this, guard] {
        if (guard.alive()) add(ServerMembersPermissionsNudged{});
    });
    // Both streams report changes of any server, so the id is compared here; the nudge above is
    // already subscribed for this server alone.
    const auto ring = [this, guard](const QString& id) {
        if (guard.alive() && id == serverId_) add(ServerMembersDoorbellRang{});
    };
    membersSub_ = deps_.membersChanged.listen(ring);
    commandsSub_ = deps_.botCommandsChanged.listen(ring);
}

void ServerMembersBloc::onClose() {
    nudgeSub_.cancel();
    membersSub_.cancel();
    commandsSub_.cancel();
}

// The size must equal the number of actions later sent with this id, because act() counts down to
// zero before it reloads. A size of zero or less stores no entry, and actions with such an id
// behave like single ones.
int64_t ServerMembersBloc::openBatch(int size) {
    const int64_t id = ++nextBatch_;
    if (size > 0) batches_[id] = Batch{size, false};
    return id;
}

QCoro::Task<ServerMembersState> ServerMembersBloc::refresh() {
    const auto guard = lifetime_.guard();
    auto reading = reload(true);
    co_await guarded(guard, std::move(reading));
    // Copied after the wait, so the caller gets the state the read left behind, including a
    // failure.
    const ServerMembersState settled = state();
    co_return settled;
}

QCoro::Task<BotAsk> ServerMembersBloc::readBotAsk(QString botName) {
    co_return co_await deps_.ports.botAsk(std::move(botName));
}

std::optional<Permissions> ServerMembersBloc::permissions() const {
    // A live row wins even when it holds no permissions; the value from the route is used only
    // when the list has no row for this server.
    if (auto live = deps_.live.permissionsOf(serverId_)) return *live;
    return routePermissions_;
}

QCoro::Task<> ServerMembersBloc::load() {
    const auto guard = lifetime_.guard();
    std::optional<QString> self;
    try {
        auto asking = deps_.ports.ownUserId();
        // A failed read of the own id does not stop the load: selfUserId becomes empty and the
        // members are still read.
        self = co_await guarded(guard, std::move(asking));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    // A read still running started before this load: it publishes nothing.
    ++generation_;
    ServerMembersState next = state();
    next.status = ServerMembersStatus::loading;
    next.selfUserId = self.value_or(QString());
    next.actionError.reset();
    emitState(std::move(next));
    // Roles come before members, so the ranks worked out from the state have their roles when the
    // member list appears.
    auto roles = readRoles();
    co_await guarded(guard, std::move(roles));
    auto reading = reload(false);
    co_await guarded(guard, std::move(reading));
}

QCoro::Task<> ServerMembersBloc::nudged() {
    const auto guard = lifetime_.guard();
    auto roles = readRoles();
    co_await guarded(guard, std::move(roles));
    // The reload also renews the bans, because readBans() checks the changed permissions again.
    auto reading = reload(false);
    co_await guarded(guard, std::move(reading));
}

QCoro::Task<> ServerMembersBloc::readRoles() {
    const auto guard = lifetime_.guard();
    // Separate from generation_, so that reading roles and reading members do not cancel each
    // other. When two role reads overlap, only the one started last publishes.
    const int64_t generation = ++rolesGeneration_;
    std::optional<std::vector<Role>> roles;
    try {
        auto listing = deps_.ports.listRoles(serverId_);
        roles = co_await guarded(guard, std::move(listing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    if (roles) {
        // A failed cache write does not make the service's answer stale.
        try {
            auto caching = deps_.ports.cacheRoles(serverId_, *roles);
            co_await guarded(guard, std::move(caching));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    } else {
        try {
            auto reading = deps_.ports.cachedRoles(serverId_);
            auto cached = co_await guarded(guard, std::move(reading));
            // An empty copy is treated as no answer, which leaves the roles already in the state
            // alone.
            if (!cached.empty()) roles = std::move(cached);
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    }
    if (!roles || generation != rolesGeneration_) co_return;
    ServerMembersState next = state();
    next.roles = std::move(*roles);
    emitState(std::move(next));
}

// While pass A runs, requests B (keep) and C (do not keep) both wait on the same rerun_, and
// rerunKeeps_ becomes true && false = false. When A ends, one more pass serves both. They are
// never answered by A, which may have asked the service before their change happened. The caller
// that started A stays in the loop until no rerun is pending.
QCoro::Task<> ServerMembersBloc::reload(bool keepOnFailure) {
    const auto guard = lifetime_.guard();
    if (running_) {
        if (!rerun_) {
            rerun_.emplace();
            rerunKeeps_ = keepOnFailure;
        } else {
            // One request that wants the error status is enough for the shared pass to show it.
            rerunKeeps_ = rerunKeeps_ && keepOnFailure;
        }
        auto waiting = rerun_->future();
        co_await guarded(guard, std::move(waiting));
        co_return;
    }
    Completer<void> pass;
    running_ = pass;
    bool keep = keepOnFailure;
    for (;;) {
        auto reading = readOnce(++generation_, keep);
        co_await guarded(guard, std::move(reading));
        // running_ is still set here, so a reload asked for while the waiters wake lands in
        // rerun_, and the check below picks it up.
        pass.complete();
        if (!rerun_) {
            running_.reset();
            co_return;
        }
        pass = *rerun_;
        rerun_.reset();
        running_ = pass;
        keep = rerunKeeps_;
    }
}

QCoro::Task<> ServerMembersBloc::readOnce(int64_t generation, bool keepOnFailure) {
    const auto guard = lifetime_.guard();
    try {
        auto listing = deps_.ports.listMembers(serverId_);
        std::vector<ServerMember> members = co_await guarded(guard, std::move(listing));
        try {
            auto storing = deps_.faces.storeMembers(members);
            co_await guarded(guard, std::move(storing));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // The names stay as they were; the list itself is good.
        }
        // Bans are fetched before anything is published, so members and bans change in one step;
        // if this read fails, the new members are not shown either.
        auto banning = readBans();
        std::vector<ServerBan> bans = co_await guarded(guard, std::move(banning));
        // load() raises generation_ while a pass may be running; that older pass then ends without
        // publishing, whether it succeeded or failed.
        if (generation != generation_) co_return;
        ServerMembersState next = state();
        next.status = ServerMembersStatus::ready;
        next.members = std::move(members);
        next.bans = std::move(bans);
        emitState(std::move(next));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (generation != generation_) co_return;
        const auto failure = FailureText::of(std::current_exception());
        ServerMembersState next = state();
        // Both ways leave the old members in the state. The difference is whether the failure
        // appears beside the list or replaces the status.
        if (keepOnFailure) {
            next.actionError = failure;
        } else {
            next.status = ServerMembersStatus::error;
            next.error = failure;
        }
        emitState(std::move(next));
    }
}

QCoro::Task<std::vector<ServerBan>> ServerMembersBloc::readBans() {
    // Without the permission the service is not asked at all, and the list counts as empty.
    if (!permits(permissions(), Permission::banMembers)) co_return std::vector<ServerBan>{};
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        auto listing = deps_.ports.listBans(serverId_);
        co_return co_await guarded(guard, std::move(listing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A coded refusal means the caller may not read the list: it is empty.
    const auto refusal = apiExceptionOf(failure);
    // Both conditions are needed: a 403 without a code is rethrown like any other failure and
    // makes the whole readOnce() fail.
    if (refusal && refusal->status() == 403 && refusal->code()) co_return std::vector<ServerBan>{};
    std::rethrow_exception(failure);
}

// A free slot is counted here. A caller that had to wait does not raise inFlight_, since
// giveSlot() hands it a slot that is still counted.
QCoro::Task<> ServerMembersBloc::takeSlot() {
    if (inFlight_ < kActionsInFlight) {
        ++inFlight_;
        co_return;
    }
    const auto guard = lifetime_.guard();
    Completer<void> turn;
    slotWaiters_.push_back(turn);
    auto waiting = turn.future();
    co_await guarded(guard, std::move(waiting));
}

void ServerMembersBloc::giveSlot() {
    // The count drops only when nobody waits. Otherwise it stays at the limit, so a newcomer
    // cannot overtake the queue.
    if (slotWaiters_.empty()) {
        --inFlight_;
        return;
    }
    // The slot goes straight to the next in line.
    Completer<void> next = slotWaiters_.front();
    slotWaiters_.pop_front();
    next.complete();
}

QCoro::Task<> ServerMembersBloc::act(ServerMemberAction action, int64_t batch) {
    const auto guard = lifetime_.guard();
    auto taking = takeSlot();
    co_await guarded(guard, std::move(taking));
    std::exception_ptr failure;
    try {
        auto doing = deps_.ports.act(serverId_, std::move(action));
        co_await guarded(guard, std::move(doing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Returned on success and failure alike, and before the reload, so that a slow read does not
    // hold up the next action.
    giveSlot();
    if (failure) {
        ServerMembersState next = state();
        next.actionError = FailureText::of(failure);
        emitState(std::move(next));
    }
    bool readAgain = !failure;
    if (const auto it = batches_.find(batch); it != batches_.end()) {
        it->second.anySucceeded = it->second.anySucceeded || !failure;
        // The decrement stands first so that it happens for every finished action. In a batch of
        // three that fails, succeeds and fails, remaining goes 2, 1, 0 and the single reload
        // follows the third; if all three fail, there is none.
        readAgain = --it->second.remaining == 0 && it->second.anySucceeded;
        if (it->second.remaining == 0) batches_.erase(it);
    }
    if (!readAgain) co_return;
    auto reading = reload(false);
    co_await guarded(guard, std::move(reading));
}

QCoro::Task<> ServerMembersBloc::leave() {
    const auto guard = lifetime_.guard();
    std::exception_ptr failure;
    try {
        // Goes to the port directly, without a slot or a batch, and no reload follows: success
        // only sets `left` on the state.
        auto leaving = deps_.ports.act(serverId_, ServerLeaveRequested{});
        co_await guarded(guard, std::move(leaving));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    ServerMembersState next = state();
    if (failure) {
        next.actionError = FailureText::of(failure);
    } else {
        next.left = true;
    }
    emitState(std::move(next));
}

}  // namespace kavru::community
