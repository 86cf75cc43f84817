#pragma once

// The user's friends and friend requests as the local tables hold them,
// with what the friends screens add: whether the friends sync has answered
// since it last started, the users with an action in flight and the
// refusal of the last failed action. One holder of the friends area makes
// it; the presence view and the friend-aware rows read it.

#include "core/storage/rows.h"
#include "l10n/app_localizations.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::social {

// A user text in both languages, rendered in the language in force when it
// is shown. Each failure gets its own serial, so two equal refusals in a
// row are two different lines.
struct LocalizedLine {
    QString en;
    QString tr;
    std::uint64_t serial = 0;

    QString pick(QStringView localeName) const { return isTurkishLocale(localeName) ? tr : en; }
    QString pick(const AppLocalizations& texts) const { return texts.isTurkish() ? tr : en; }
    bool operator==(const LocalizedLine&) const = default;
};

struct FriendsState {
    // Ordered by username, then user id (the friends table's watch).
    std::vector<storage::Friend> friends;
    // Requests received and sent (the requests table's watch: newest first).
    std::vector<storage::FriendRequest> incoming;
    std::vector<storage::FriendRequest> outgoing;
    bool friendsLoaded = false;
    bool requestsLoaded = false;
    // The friends sync finished a refresh since it last started.
    bool synced = false;
    // Users with an accept, decline, cancel or unfriend in flight.
    QSet<QString> pending;
    std::optional<LocalizedLine> actionError;

    bool isEmpty() const { return friends.empty() && incoming.empty() && outgoing.empty(); }
    // Both tables delivered, and either the sync answered or there are rows:
    // an empty list never counts as loaded before the service was asked.
    bool loaded() const { return friendsLoaded && requestsLoaded && (synced || !isEmpty()); }
    bool isFriend(const QString& userId) const;
    bool operator==(const FriendsState&) const = default;
};

}  // namespace kavru::social
