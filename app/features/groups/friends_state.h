#pragma once

// The friends as the presence view and the friend-aware rows read them:
// the state of the friends area's holder (core/social/friends_state.h).

#include "base/state/state_holder.h"
#include "core/social/friends_state.h"

namespace kavru::groups {

using social::FriendsState;

// What reads the friends: the shell's holder, or a fake in tests.
using FriendsHolder = StateHolder<FriendsState>;

}  // namespace kavru::groups
