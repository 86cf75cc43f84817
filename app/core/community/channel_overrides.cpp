/*
 * Loads a channel's exceptions with the roles and members needed to judge them, and writes changes
 * back through the ports. Load requests and permission nudges both end in `read()`, which fetches
 * everything before it emits one new state; a set or remove goes through `write()`, which runs the
 * change and then reads again, so the list shown comes from the service and not from a local edit.
 * Events run concurrently, so handlers take a fresh `state()` after each wait and overlapping
 * changes are counted. Each wait is tied to a lifetime guard that ends the coroutine once the
 * holder is gone.
 */
#include "core/community/channel_overrides.h"

#include "base/async/guarded.h"
#include "core/community/channel_list_texts.h"
#include "core/community/community_texts.h"
#include "core/network/session_tokens.h"
#include "core/social/presence_stores.h"

#include <algorithm>
#include <utility>

namespace kavru::community {

// Inherit leaves the switch instead of returning, so the last line also answers for a value
// outside the enum.
QString overrideSettingLabel(const AppLocalizations& texts, OverrideSetting setting) {
    switch (setting) {
    case OverrideSetting::allow:
        return kOverrideAllow.pick(texts);
    case OverrideSetting::deny:
        return kOverrideDeny.pick(texts);
    case OverrideSetting::inherit:
        break;
    }
    return kOverrideInherit.pick(texts);
}

QString overrideFormNotice(const AppLocalizations& texts, bool readOnly) {
    return readOnly ? aboveRankLine(texts) : kOverrideFormNotice.pick(texts);
}

// The order settles a permission found in both sets: it shows as allowed.
OverrideSetting overrideSettingOf(const ChannelOverride& channelOverride, Permission permission) {
    if (channelOverride.allow.has(permission)) return OverrideSetting::allow;
    if (channelOverride.deny.has(permission)) return OverrideSetting::deny;
    return OverrideSetting::inherit;
}

QString overrideSummaryLine(const AppLocalizations& texts, const ChannelOverride& channelOverride) {
    const auto allowed = static_cast<qint64>(channelOverride.allow.size());
    const auto denied = static_cast<qint64>(channelOverride.deny.size());
    const QString allowedText = kOverrideAllowedCount.pick(texts).arg(allowed);
    const QString deniedText = kOverrideDeniedCount.pick(texts).arg(denied);
    // With 2 allowed and 1 denied this gives "2 allowed · 1 denied"; a zero count is left out by
    // the cases below.
    if (allowed > 0 && denied > 0) return allowedText + QStringLiteral(" · ") + deniedText;
    if (allowed > 0) return allowedText;
    if (denied > 0) return deniedText;
    return kOverrideNothingSet.pick(texts);
}

// ------------------------------------------------------------------ state

bool ChannelOverridesState::mayEdit(OverrideTarget target, const QString& targetId) const {
    // The ladder is strict: a user at position 3 may change a target at 2 but not one at 3, so
    // without ownership users can't change their own exception either.
    if (target == OverrideTarget::member) {
        const auto it =
            std::find_if(members.begin(), members.end(), [&](const ServerMember& m) { return m.userId == targetId; });
        // Comes before the owner check, so an exception for someone who is not listed can't be
        // changed even by the owner.
        if (it == members.end()) return false;
        if (rank.isOwner) return true;
        const bool memberIsOwner = it->role == ServerRole::owner;
        if (memberIsOwner) return false;
        return rankOf(it->roleIds, memberIsOwner, roles).position < rank.position;
    }
    const auto role = std::find_if(roles.begin(), roles.end(), [&](const Role& r) { return r.id == targetId; });
    // Unlike a missing member, a role that is not listed still gets an answer: it counts as
    // position 0, so the owner or anyone ranked above 0 may change its exception.
    const int64_t position = role == roles.end() ? 0 : role->position;
    return rank.isOwner || position < rank.position;
}

// ------------------------------------------------------------------ ports

QCoro::Task<std::optional<QString>> ApiChannelOverridesPorts::ownUserId() {
    co_return co_await tokens_.getUserId();
}

QCoro::Task<std::vector<ChannelOverride>> ApiChannelOverridesPorts::listOverrides(QString channelId) {
    co_return co_await api_.listChannelOverrides(channelId);
}

QCoro::Task<std::vector<Role>> ApiChannelOverridesPorts::listRoles(QString serverId) {
    co_return co_await api_.listRoles(serverId);
}

QCoro::Task<std::vector<ServerMember>> ApiChannelOverridesPorts::listMembers(QString serverId) {
    co_return co_await api_.listMembers(serverId);
}

QCoro::Task<void> ApiChannelOverridesPorts::setOverride(QString channelId, ChannelOverride channelOverride) {
    co_await api_.setChannelOverride(channelId, channelOverride);
}

// The service call takes the id before the target kind, the reverse of this method's own order.
QCoro::Task<void> ApiChannelOverridesPorts::removeOverride(QString channelId, OverrideTarget target, QString targetId) {
    co_await api_.deleteChannelOverride(channelId, targetId, target);
}

// ------------------------------------------------------------------ holder

ChannelOverridesBloc::ChannelOverridesBloc(ChannelOverridesPorts& ports, social::ServerPermissionsNudge& nudge,
                                           QString channelId, ServerRole routeRole, QString serverId)
    : Bloc(ChannelOverridesState{}, BlocEvents::concurrent),
      ports_(ports),
      channelId_(std::move(channelId)),
      routeOwner_(routeRole == ServerRole::owner),
      serverId_(std::move(serverId)) {
    on<ChannelOverridesLoadRequested>([this](const ChannelOverridesLoadRequested&) { return load(); });
    on<ChannelOverridesPermissionsNudged>([this](const ChannelOverridesPermissionsNudged&) { return load(); });
    on<ChannelOverrideSetRequested>([this](const ChannelOverrideSetRequested& e) {
        // Copied out of the event, because the closure is kept by the `write()` coroutine and must
        // not depend on a reference to the event.
        ChannelOverride changed = e.channelOverride;
        return write([this, changed] { return ports_.setOverride(channelId_, changed); });
    });
    on<ChannelOverrideRemoveRequested>([this](const ChannelOverrideRemoveRequested& e) {
        const OverrideTarget target = e.target;
        QString targetId = e.targetId;
        return write([this, target, targetId] { return ports_.removeOverride(channelId_, target, targetId); });
    });
    // The nudge callback holds a bare `this`, so it asks the guard first and adds no event to a
    // holder that is gone.
    const auto guard = lifetime_.guard();
    nudgeSub_ = nudge.about(serverId_, [this, guard] {
        if (guard.alive()) add(ChannelOverridesPermissionsNudged{});
    });
}

void ChannelOverridesBloc::onClose() {
    nudgeSub_.cancel();
}

QCoro::Task<> ChannelOverridesBloc::load() {
    const auto guard = lifetime_.guard();
    // A list already on screen stays there during a reload; only a first load, or a retry after an
    // error, shows the loading status.
    if (state().status != ChannelOverridesStatus::ready) {
        ChannelOverridesState next = state();
        next.status = ChannelOverridesStatus::loading;
        emitState(std::move(next));
    }
    co_await guarded(guard, read());
}

// Gathers the answers in locals and emits once at the end, so a failure halfway never leaves new
// overrides beside old roles or members.
QCoro::Task<> ChannelOverridesBloc::read() {
    const auto guard = lifetime_.guard();
    QString self;
    std::vector<ChannelOverride> overrides;
    std::vector<Role> roles;
    std::vector<ServerMember> members;
    std::exception_ptr failure;
    try {
        auto asking = ports_.ownUserId();
        const std::optional<QString> own = co_await guarded(guard, std::move(asking));
        self = own.value_or(QString());
        auto listingOverrides = ports_.listOverrides(channelId_);
        overrides = co_await guarded(guard, std::move(listingOverrides));
        auto listingRoles = ports_.listRoles(serverId_);
        roles = co_await guarded(guard, std::move(listingRoles));
        auto listingMembers = ports_.listMembers(serverId_);
        members = co_await guarded(guard, std::move(listingMembers));
    } catch (const OwnerGone&) {
        // Must leave at once: the code below reads and emits the state of an object that no longer
        // exists.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Taken after the waits and not before them, so a `saving` flag set meanwhile by a running
    // change is kept.
    ChannelOverridesState next = state();
    if (failure) {
        // A failed reload keeps the old lists and reports beside them; the error status is for
        // when there is nothing to show.
        if (next.status == ChannelOverridesStatus::ready) {
            next.actionError = FailureText::of(failure);
        } else {
            next.status = ChannelOverridesStatus::error;
            next.error = FailureText::of(failure);
        }
        emitState(std::move(next));
        co_return;
    }
    const ServerMember* own = nullptr;
    for (const ServerMember& member : members) {
        // An unknown own id is an empty string and must not match a member. The pointer refers
        // into `members`, so it is used before that vector is moved away below.
        if (!self.isEmpty() && member.userId == self) own = &member;
    }
    const bool owner = own ? own->role == ServerRole::owner : routeOwner_;
    // Has to run before `roles` is moved into the state. A user who is not listed has no role ids
    // here, and ownership then comes from the route's role.
    const Rank rank = rankOf(own ? own->roleIds : std::nullopt, owner, roles);
    next.status = ChannelOverridesStatus::ready;
    next.overrides = std::move(overrides);
    next.roles = std::move(roles);
    next.members = std::move(members);
    next.rank = rank;
    next.actionError.reset();
    emitState(std::move(next));
}

// Takes the change as a function so that it starts inside the try block, where a throw on starting
// is caught like a later one.
QCoro::Task<> ChannelOverridesBloc::write(std::function<QCoro::Task<void>()> change) {
    const auto guard = lifetime_.guard();
    ++changesRunning_;
    ChannelOverridesState started = state();
    started.saving = true;
    started.actionError.reset();
    emitState(std::move(started));
    std::exception_ptr failure;
    try {
        co_await guarded(guard, change());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // `read()` reports its own failures in the state, so only the holder's end is thrown from
    // here. After a failed change nothing is read again.
    if (!failure) co_await guarded(guard, read());
    ChannelOverridesState done = state();
    // With two changes running the count is 2: the first to finish leaves 1 and `saving` stays
    // true, the second leaves 0 and clears it.
    done.saving = --changesRunning_ > 0;
    // Set last, since a `read()` finished by another event may have cleared the error. Without a
    // failure here, an error left by the reload above stays.
    if (failure) done.actionError = FailureText::of(failure);
    emitState(std::move(done));
}

}  // namespace kavru::community
