#include "features/groups/friends_picker.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/network/api_exception.h"
#include "features/groups/groups_texts.h"

#include <algorithm>

namespace kavru::groups {

std::vector<PickedUser> FriendsPickerState::choice() const {
    std::vector<PickedUser> all = picked;
    all.insert(all.end(), resolved.begin(), resolved.end());
    return all;
}

TextPair resolveErrorText(ResolveError error) {
    switch (error) {
    case ResolveError::notFound:
        return kLookupNotFound;
    case ResolveError::bot:
        return kLookupBot;
    case ResolveError::failed:
        break;
    }
    return kLookupFailed;
}

FriendsPicker::FriendsPicker(FriendsReader& friends, social::FriendPresenceStore& presence,
                             conversation::UserLookup& lookup, QSet<QString> alreadyMemberIds)
    : Cubit(FriendsPickerState{}),
      friends_(friends),
      presence_(presence),
      lookup_(lookup),
      alreadyMemberIds_(std::move(alreadyMemberIds)) {
    presenceSub_ = presence_.changes().listen([this](const QString&) {
        FriendsPickerState next = state();
        ++next.presenceRevision;
        emitState(std::move(next));
    });
    spawn(readFriends(), "friend picker read");
}

void FriendsPicker::onClose() {
    presenceSub_.cancel();
}

QCoro::Task<> FriendsPicker::readFriends() {
    const LifetimeGuard alive = lifetime_.guard();
    std::vector<storage::Friend> rows;
    try {
        auto read = friends_.getFriends();
        rows = co_await std::move(read);
    } catch (const std::exception&) {
        log::info("Groups", QStringLiteral("friends read failed: %1").arg(log::errorText(std::current_exception())));
    }
    if (!alive) co_return;
    FriendsPickerState next = state();
    next.friends = std::move(rows);
    emitState(std::move(next));
}

std::vector<PickerFriend> FriendsPicker::ordered() const {
    if (!state().friends) return {};
    const auto stateOf = [this](const QString& id) { return presence_.stateOf(id); };
    return orderFriendsForPicker(*state().friends, stateOf, alreadyMemberIds_);
}

std::vector<PickerFriend> FriendsPicker::shown() const {
    return filterPickerFriends(ordered(), state().query);
}

std::optional<QString> FriendsPicker::lookupOffered() const {
    const std::optional<QString> candidate = addByUsernameCandidate(ordered(), state().query);
    if (!candidate) return std::nullopt;
    for (const PickedUser& user : state().resolved) {
        if (user.username && user.username->trimmed().toLower() == *candidate) return std::nullopt;
    }
    return candidate;
}

bool FriendsPicker::showsEmptyState() const {
    const bool hasRows = !state().resolved.empty() || lookupOffered() || !shown().empty();
    return showPickerEmptyState(hasRows, state().query);
}

void FriendsPicker::setQuery(const QString& text) {
    FriendsPickerState next = state();
    next.query = text;
    next.resolveError.reset();
    emitState(std::move(next));
}

void FriendsPicker::toggle(const QString& userId, bool ticked) {
    if (alreadyMemberIds_.contains(userId) || !state().friends) return;
    const auto& rows = *state().friends;
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const storage::Friend& f) { return f.userId == userId; });
    if (row == rows.end()) return;
    FriendsPickerState next = state();
    auto& picked = next.picked;
    const auto at = std::find_if(picked.begin(), picked.end(), [&](const PickedUser& p) { return p.userId == userId; });
    if (ticked && at == picked.end()) picked.push_back(PickedUser{userId, row->username});
    if (!ticked && at != picked.end()) picked.erase(at);
    emitState(std::move(next));
}

void FriendsPicker::lookUp() {
    if (state().resolving) return;
    const std::optional<QString> name = lookupOffered();
    if (!name) return;
    FriendsPickerState next = state();
    next.resolving = true;
    next.resolveError.reset();
    emitState(std::move(next));
    spawn(resolve(*name), "friend picker look-up");
}

QCoro::Task<> FriendsPicker::resolve(QString name) {
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<UserProfile> profile;
    std::optional<ResolveError> error;
    try {
        auto find = lookup_.findByUsername(name);
        profile = co_await std::move(find);
        if (!alive) co_return;
        if (profile->isBot) {
            error = ResolveError::bot;
        } else {
            auto record = lookup_.recordUserStamp(profile->userId, profile->avatar);
            co_await std::move(record);
        }
    } catch (const ApiException& e) {
        error = e.status() == 404 && e.code() ? ResolveError::notFound : ResolveError::failed;
    } catch (const std::exception&) {
        error = ResolveError::failed;
    }
    if (!alive || isClosed()) co_return;
    FriendsPickerState next = state();
    next.resolving = false;
    if (error) {
        next.resolveError = error;
        emitState(std::move(next));
        co_return;
    }
    const auto known = std::find_if(next.resolved.begin(), next.resolved.end(),
                                    [&](const PickedUser& p) { return p.userId == profile->userId; });
    if (known == next.resolved.end()) next.resolved.push_back(PickedUser{profile->userId, profile->username});
    next.query.clear();
    emitState(std::move(next));
}

void FriendsPicker::removeResolved(const QString& userId) {
    FriendsPickerState next = state();
    std::erase_if(next.resolved, [&](const PickedUser& p) { return p.userId == userId; });
    emitState(std::move(next));
}

}  // namespace kavru::groups
