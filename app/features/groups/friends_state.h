#pragma once

// The user's friends and friend requests as the local tables hold them, and
// the holder that mirrors those tables. The presence view and the shell's
// friend-aware rows read it; it never writes the tables (the friends sync
// does).

#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "core/storage/rows.h"

#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::groups {

struct FriendsState {
    // Ordered by username, then user id (the friends table's watch).
    std::vector<storage::Friend> friends;
    // Requests received and sent (the requests table's watch: newest first).
    std::vector<storage::FriendRequest> incoming;
    std::vector<storage::FriendRequest> outgoing;
    bool friendsLoaded = false;
    bool requestsLoaded = false;

    bool isFriend(const QString& userId) const;
    bool operator==(const FriendsState&) const = default;
};

// What reads the friends: the shell's holder, or a fake in tests.
using FriendsHolder = StateHolder<FriendsState>;

// Follows the friends and friend-requests tables.
class FriendsCubit final : public Cubit<FriendsState> {
public:
    explicit FriendsCubit(storage::AppDatabase& db);

private:
    void onClose() override;
    SubscriptionBag watches_;
};

}  // namespace kavru::groups
