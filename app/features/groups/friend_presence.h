#pragma once

// Whether a friend is online: the avatar dot and presence state of one user,
// given only while that user is a friend, and the word for a state.
//
// QML reads it through the view `FriendPresence { userId: …; builder: … }`
// (Kavru.Groups), which takes it from its engine and hands
// its builder `dot` ("none", "online", "away", "offline") and
// `presenceState` ("" for none, else the state's name).

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/social/presence_stores.h"
#include "features/groups/friends_state.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <optional>

namespace kavru {
class ThemeController;
}

namespace kavru::groups {

using social::FriendPresenceState;

// The avatar dot of the design's avatars.
enum class PresenceDot { none, online, away, offline };

struct FriendPresenceLook {
    PresenceDot dot = PresenceDot::none;
    std::optional<FriendPresenceState> state;
    bool operator==(const FriendPresenceLook&) const = default;
};

// For a friend (a row of `friends`' friends): the store's state, offline
// when there is no store; the matching dot. For anyone else, and without
// `friends`, the dot none and no state.
FriendPresenceLook friendPresenceOf(const FriendsState* friends, const social::FriendPresenceStore* store,
                                    const QString& userId);

TextPair friendStateWord(FriendPresenceState state);
inline QString friendStateWord(const AppLocalizations& texts, FriendPresenceState state) {
    return friendStateWord(state).pick(texts);
}

QString presenceDotName(PresenceDot dot);
QString presenceStateName(std::optional<FriendPresenceState> state);

// The presence of friends as views follow it. Both sources stay its sources
// for its whole life.
class FriendPresenceSource final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int friendsRevision READ friendsRevision NOTIFY friendsChanged)

public:
    FriendPresenceSource(StateHolder<FriendsState>& friends, social::FriendPresenceStore& store, ThemeController& theme,
                         QObject* parent = nullptr);

    FriendPresenceLook lookOf(const QString& userId) const;

    Q_INVOKABLE bool isFriend(const QString& userId) const;
    Q_INVOKABLE QString dotOf(const QString& userId) const { return presenceDotName(lookOf(userId).dot); }
    Q_INVOKABLE QString stateOf(const QString& userId) const { return presenceStateName(lookOf(userId).state); }
    // The word of the user's state in the view language; "" for a non-friend.
    Q_INVOKABLE QString wordOf(const QString& userId) const;
    int friendsRevision() const { return friendsRevision_; }

    // The friends-table snapshot in force.
    const FriendsState* friends() const { return &friends_.state(); }
    social::FriendPresenceStore* store() const { return &store_; }

signals:
    // The friends list changed (who is a friend may have changed).
    void friendsChanged();
    // The store announced a change for `userId`.
    void presenceChanged(const QString& userId);

private:
    StateHolder<FriendsState>& friends_;
    social::FriendPresenceStore& store_;
    ThemeController& theme_;
    int friendsRevision_ = 0;
    SubscriptionBag subscriptions_;
};

// A view's way to the friends' presence, taken from the engine it is made in
// (engine_services.h).
class FriendPresenceLink : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kavru::groups::FriendPresenceSource* source READ source CONSTANT)

public:
    explicit FriendPresenceLink(QObject* parent = nullptr) : QObject(parent) {}
    void classBegin() override;
    void componentComplete() override {}

    FriendPresenceSource* source() const { return source_; }

private:
    QPointer<FriendPresenceSource> source_;
};

}  // namespace kavru::groups
