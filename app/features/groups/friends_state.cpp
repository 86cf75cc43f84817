/*
 * Keeps one state fed by two database watches, one for friends and one for friend requests. Each
 * watch replaces only its own part and sets its own loaded flag, so either may report first;
 * closing cancels both.
 */
#include "features/groups/friends_state.h"

#include "core/storage/watches.h"

#include <algorithm>

namespace kavru::groups {

bool FriendsState::isFriend(const QString& userId) const {
    return std::any_of(friends.begin(), friends.end(), [&](const storage::Friend& f) { return f.userId == userId; });
}

FriendsCubit::FriendsCubit(storage::AppDatabase& db) : Cubit(FriendsState{}) {
    watches_ += storage::q::watchFriends(db).listen([this](const std::vector<storage::Friend>& rows) {
        // Starting from a copy of the current state keeps what the other watch has delivered.
        FriendsState next = state();
        next.friends = rows;
        next.friendsLoaded = true;
        emitState(std::move(next));
    });
    watches_ += storage::q::watchFriendRequests(db).listen([this](const std::vector<storage::FriendRequest>& rows) {
        FriendsState next = state();
        next.incoming.clear();
        next.outgoing.clear();
        for (const storage::FriendRequest& row : rows) {
            // A row with another direction lands in neither list.
            if (row.direction == QLatin1String("in"))
                next.incoming.push_back(row);
            else if (row.direction == QLatin1String("out"))
                next.outgoing.push_back(row);
        }
        next.requestsLoaded = true;
        emitState(std::move(next));
    });
}

void FriendsCubit::onClose() {
    watches_.cancelAll();
}

}  // namespace kavru::groups
