#include "features/groups/friend_presence.h"

#include "features/groups/groups_texts.h"
#include "shared/design/engine_services.h"
#include "shared/theme/theme_controller.h"

namespace kavru::groups {

FriendPresenceLook friendPresenceOf(const FriendsState* friends, const social::FriendPresenceStore* store,
                                    const QString& userId) {
    if (!friends || !friends->isFriend(userId)) return {};
    const FriendPresenceState state = store ? store->stateOf(userId) : FriendPresenceState::offline;
    switch (state) {
    case FriendPresenceState::online:
        return {PresenceDot::online, state};
    case FriendPresenceState::away:
        return {PresenceDot::away, state};
    case FriendPresenceState::offline:
        break;
    }
    return {PresenceDot::offline, FriendPresenceState::offline};
}

TextPair friendStateWord(FriendPresenceState state) {
    switch (state) {
    case FriendPresenceState::online:
        return kOnlineWord;
    case FriendPresenceState::away:
        return kAwayWord;
    case FriendPresenceState::offline:
        break;
    }
    return kOfflineWord;
}

QString presenceDotName(PresenceDot dot) {
    switch (dot) {
    case PresenceDot::online:
        return QStringLiteral("online");
    case PresenceDot::away:
        return QStringLiteral("away");
    case PresenceDot::offline:
        return QStringLiteral("offline");
    case PresenceDot::none:
        break;
    }
    return QStringLiteral("none");
}

QString presenceStateName(std::optional<FriendPresenceState> state) {
    if (!state) return {};
    switch (*state) {
    case FriendPresenceState::online:
        return QStringLiteral("online");
    case FriendPresenceState::away:
        return QStringLiteral("away");
    case FriendPresenceState::offline:
        break;
    }
    return QStringLiteral("offline");
}

FriendPresenceSource::FriendPresenceSource(StateHolder<FriendsState>& friends, social::FriendPresenceStore& store,
                                           ThemeController& theme, QObject* parent)
    : QObject(parent), friends_(friends), store_(store), theme_(theme) {
    subscriptions_ += friends_.stream().listen([this](const FriendsState&) {
        ++friendsRevision_;
        emit friendsChanged();
    });
    subscriptions_ += store_.changes().listen([this](const QString& userId) { emit presenceChanged(userId); });
}

FriendPresenceLook FriendPresenceSource::lookOf(const QString& userId) const {
    return friendPresenceOf(friends(), &store_, userId);
}

bool FriendPresenceSource::isFriend(const QString& userId) const {
    const FriendsState* state = friends();
    return state && state->isFriend(userId);
}

QString FriendPresenceSource::wordOf(const QString& userId) const {
    const FriendPresenceLook look = lookOf(userId);
    return look.state ? friendStateWord(*look.state).pick(theme_.language()) : QString();
}

void FriendPresenceLink::classBegin() {
    source_ = &EngineServices::of<FriendPresenceSource>(this);
}

}  // namespace kavru::groups
