#include "core/social/friends_state.h"

#include <algorithm>

namespace kavru::social {

bool FriendsState::isFriend(const QString& userId) const {
    return std::any_of(friends.begin(), friends.end(), [&](const storage::Friend& f) { return f.userId == userId; });
}

}  // namespace kavru::social
