#include "features/account/user_profile_cubit.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/network/api_exception.h"
#include "core/settings/token_storage.h"
#include "core/text/user_labels.h"

namespace kavru::account {

UserProfileArgs userProfileArgsFrom(const QString& id, const std::any& extra) {
    if (const auto* args = std::any_cast<UserProfileArgs>(&extra)) return *args;
    return UserProfileArgs{id, std::nullopt, false};
}

UserProfileCubit::UserProfileCubit(ProfileLookup& lookup, ProfileFaces& faces, SignedInDevice& self,
                                   UserProfileArgs args)
    : Cubit(UserProfileState{std::move(args), std::nullopt, std::nullopt, false, std::nullopt}),
      lookup_(lookup),
      faces_(faces),
      self_(self) {
    start();
}

void UserProfileCubit::onClose() {
    lifetime_.end();
}

void UserProfileCubit::start() {
    const QString id = state().args.id;
    spawn(runLoad(id), "profile lookup");
    spawn(readSelf(id), "profile self check");
}

void UserProfileCubit::show(UserProfileArgs args) {
    if (isClosed()) return;
    UserProfileState next = state();
    const bool sameId = next.args.id == args.id;
    next.args = std::move(args);
    if (!sameId) {
        next.profile.reset();
        next.failure.reset();
        next.friendRefusal.reset();
    }
    emitState(std::move(next));
    if (!sameId) start();
}

void UserProfileCubit::retry() {
    if (isClosed() || !state().failure) return;
    UserProfileState next = state();
    next.failure.reset();
    emitState(std::move(next));
    spawn(runLoad(state().args.id), "profile lookup");
}

void UserProfileCubit::setFriendRefusal(std::optional<QString> line) {
    if (isClosed()) return;
    UserProfileState next = state();
    next.friendRefusal = std::move(line);
    emitState(std::move(next));
}

QCoro::Task<> UserProfileCubit::runLoad(QString id) {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto asking = lookup_.getProfile(id);
        ProfileDoor door = co_await std::move(asking);
        if (!alive) co_return;
        auto remembering = remember(door);
        co_await std::move(remembering);
        if (!alive || state().args.id != id) co_return;
        UserProfileState next = state();
        next.profile = std::move(door);
        next.failure.reset();
        emitState(std::move(next));
    } catch (...) {
        const std::optional<ApiException> api = apiExceptionOf(std::current_exception());
        if (!alive || state().args.id != id) co_return;
        UserProfileState next = state();
        next.failure = ProfileLoadFailure{api && api->code() && api->status() == 429};
        emitState(std::move(next));
    }
}

QCoro::Task<> UserProfileCubit::remember(const ProfileDoor& door) {
    if (door.isDeletedUser()) {
        auto marking = faces_.markDeleted(door.userId);
        co_await std::move(marking);
        co_return;
    }
    auto storing = faces_.storeUser(door.userId, door.avatar, door.displayName, door.username);
    co_await std::move(storing);
    if (!door.mutualFriends.empty()) {
        std::map<QString, std::optional<QString>> stamps;
        std::map<QString, ProfileNames> names;
        for (const MutualFriend& friendRow : door.mutualFriends) {
            stamps[friendRow.userId] = friendRow.avatar;
            names[friendRow.userId] = ProfileNames{friendRow.displayName, friendRow.username};
        }
        auto storingFriends = faces_.storeUsers(std::move(stamps), std::move(names));
        co_await std::move(storingFriends);
    }
    if (!door.mutualServers.empty()) {
        std::map<QString, std::optional<QString>> icons;
        for (const MutualServer& server : door.mutualServers) icons[server.id] = server.icon;
        auto storingIcons = faces_.storeServerIcons(std::move(icons));
        co_await std::move(storingIcons);
    }
}

QCoro::Task<> UserProfileCubit::readSelf(QString id) {
    const LifetimeGuard alive = lifetime_.guard();
    std::optional<QString> mine;
    try {
        auto reading = self_.getUserId();
        mine = co_await std::move(reading);
    } catch (const std::exception&) {
        log::info("Account",
                  QStringLiteral("signed-in user not read: %1").arg(log::errorText(std::current_exception())));
    }
    if (!alive || state().args.id != id) co_return;
    const bool isSelf = mine && *mine == id;
    if (isSelf == state().isSelf) co_return;
    UserProfileState next = state();
    next.isSelf = isSelf;
    emitState(std::move(next));
}

bool UserProfileCubit::isBot() const {
    if (state().profile) return state().profile->isBot;
    if (state().args.serverContext) return state().args.serverContext->member.isBot;
    return false;
}

bool UserProfileCubit::isDeletedUser() const {
    if (state().profile && state().profile->isDeletedUser()) return true;
    if (isBot()) return false;
    return faces_.knownDeleted(state().args.id);
}

std::optional<QString> UserProfileCubit::handle() const {
    if (state().profile) return state().profile->username;
    return faces_.knownHandle(state().args.id);
}

QString UserProfileCubit::label() const {
    if (state().profile && state().profile->displayName && !state().profile->displayName->isEmpty())
        return *state().profile->displayName;
    const std::optional<QString> h = handle();
    if (h && !h->isEmpty()) return QStringLiteral("@") + *h;
    return shortUserLabel(state().args.id);
}

}  // namespace kavru::account
