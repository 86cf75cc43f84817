#pragma once

// What opens another user's profile, and the profile body's state.

#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "features/account/picture_flow.h"

#include <QString>

#include <any>
#include <optional>
#include <vector>

namespace kavru::account {

// The server a member card opened the profile from.
struct ProfileServerContext {
    QString serverId;
    QString serverName;
    ServerMember member;
    std::vector<Role> roles;
};

struct UserProfileArgs {
    QString id;
    std::optional<ProfileServerContext> serverContext;
    // Opened from the header of the direct conversation with this user:
    // "Message" only closes the profile.
    bool fromConversation = false;
};

// The route "/users/:id": its extra when that is arguments (even for
// another id), else arguments for the path's id.
UserProfileArgs userProfileArgsFrom(const QString& id, const std::any& extra);

// Why the last load failed: a coded refusal with status 429 offers no retry.
struct ProfileLoadFailure {
    bool rateLimited = false;
};

struct UserProfileState {
    UserProfileArgs args;
    std::optional<ProfileDoor> profile;
    std::optional<ProfileLoadFailure> failure;
    bool isSelf = false;
    std::optional<QString> friendRefusal;
};

// The rows of a mutual list after those shown: "and k more" for k > 0.
inline int64_t mutualsBeyond(int64_t total, std::size_t shown) {
    const int64_t k = total - static_cast<int64_t>(shown);
    return k > 0 ? k : 0;
}

}  // namespace kavru::account
