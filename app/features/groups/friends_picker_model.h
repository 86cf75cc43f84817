#pragma once

// The friend picker's pure rules: the query's normal form, the order and
// filter of the friends shown, and when a typed name may be looked up.

#include "core/social/presence_stores.h"
#include "core/storage/rows.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::groups {

// One chosen person.
struct PickedUser {
    QString userId;
    std::optional<QString> username;
    bool operator==(const PickedUser&) const = default;
};

// A friend as the picker shows it.
struct PickerFriend {
    QString userId;
    std::optional<QString> username;
    social::FriendPresenceState presence = social::FriendPresenceState::offline;
    bool alreadyMember = false;
    // The username trimmed when not empty, else the user id.
    QString label() const;
    bool operator==(const PickerFriend&) const = default;
};

// Whether `name` has the shape of a full username: 3 to 20 characters, each
// a lower-case ASCII letter, a digit or an underscore.
bool matchesPickerUsername(const QString& name);

// Trimmed, folded for search, without one leading "@".
QString normalizePickerQuery(const QString& query);

// Online first, then away, then offline; within one presence by the label
// folded for search, character code by character code.
std::vector<PickerFriend> orderFriendsForPicker(
    const std::vector<storage::Friend>& friends,
    const std::function<social::FriendPresenceState(const QString&)>& stateOf,
    const QSet<QString>& alreadyMemberIds = {});

// The friends whose folded label contains the normalised query, in order;
// all of them for an empty query.
std::vector<PickerFriend> filterPickerFriends(const std::vector<PickerFriend>& friends, const QString& query);

// The normalised query when it is a full username no friend has.
std::optional<QString> addByUsernameCandidate(const std::vector<PickerFriend>& friends, const QString& query);

// No rows, and a query that is not empty once normalised.
bool showPickerEmptyState(bool hasRows, const QString& query);

}  // namespace kavru::groups
