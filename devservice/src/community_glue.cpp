// What attachments, voice, reports and account deletion ask of the community
// part of the service (servers, channels, roles, bots), answered from its
// permission views.
#include "ladder.h"
#include "service.h"

namespace kavru::devservice {

// Answers yes-or-no questions for other parts of the service and gathers facts for account
// deletion, without changing stored data. The boolean checks test membership first and return
// false for unknown ids, so the permission methods, which throw for a missing server, are reached
// only with a real one. Voice access is reported as separate facts for the caller to weigh, while
// voice moderation throws the refusal itself.
bool Service::canAttachIn(const std::string& userId, const std::string& serverId) {
    if (!isServerMember(serverId, userId) || takenDown(serverId)) return false;
    return (serverPermissionsOf(serverId, userId) & perm::AttachFiles) != 0;
}

// An unknown channel and one in a server the user has not joined both give false. For a secret
// channel only its readers pass; managing channels is not enough here, unlike in visibleChannel.
bool Service::canViewChannelOf(const std::string& userId, const std::string& channelId) {
    const auto channel = channelById(channelId);
    if (!channel || !isServerMember(channel->serverId, userId)) return false;
    return (channelPermissionsOf(*channel, userId) & perm::ViewChannel) != 0;
}

// Membership alone decides, so a server that has been taken down can still be seen by its members,
// although canAttachIn refuses it.
bool Service::canSeeServer(const std::string& userId, const std::string& serverId) {
    return isServerMember(serverId, userId);
}

Json Service::ownedServersFacts(const std::string& userId) {
    Json servers = Json::array();
    for (const Row& s : store_->all(
             "SELECT id, name, icon, taken_down_at FROM servers WHERE owner_id = ? ORDER BY created_at, id", userId)) {
        Json members = Json::array();
        for (const std::string& m : serverMemberIds(s.str(0))) {
            // The owner and bots are left out of the list. Deleted accounts are not filtered at
            // this point.
            if (m == userId || isBotUser(m)) continue;
            const Json u = userObject(m, userId);
            members.push_back(Json{{"user_id", m},
                                   {"username", u["username"]},
                                   {"display_name", u["display_name"]},
                                   {"avatar", u["avatar"]}});
        }
        servers.push_back(Json{{"id", s.str(0)},
                               {"name", s.str(1)},
                               {"icon", s.isNull(2) ? Json(nullptr) : Json(s.str(2))},
                               {"taken_down", !s.isNull(3)},
                               {"members", members}});
    }
    return servers;
}

// Bots already deleted are left out, and equal creation times are ordered by id so the list is
// stable.
Json Service::botsGoingFacts(const std::string& userId) {
    Json bots = Json::array();
    for (const Row& b : store_->all("SELECT u.id, u.username, u.display_name FROM bots b JOIN users u ON u.id = "
                                    "b.user_id WHERE b.maker_id = ? AND "
                                    "u.deleted_at IS NULL ORDER BY u.created_at, u.id",
                                    userId))
        bots.push_back(Json{{"id", b.str(0)},
                            {"username", b.isNull(1) ? Json(nullptr) : Json(b.str(1))},
                            {"display_name", b.isNull(2) ? Json(nullptr) : Json(b.str(2))}});
    return bots;
}

// Fills the result in stages and returns early with the rest at its defaults. An unknown channel
// or one of another kind stops at once; a non-member still learns that the channel exists, its
// server and whether that is taken down, but gets neither view nor connect.
Service::VoiceChannelAccess Service::communityVoiceAccess(const std::string& userId, const std::string& channelId) {
    VoiceChannelAccess access;
    const auto channel = channelById(channelId);
    if (!channel || channel->kind != "voice") return access;
    access.exists = true;
    access.serverId = channel->serverId;
    access.takenDown = takenDown(channel->serverId);
    if (userId.empty() || !isServerMember(channel->serverId, userId)) return access;
    const uint32_t held = channelPermissionsOf(*channel, userId);
    access.view = (held & perm::ViewChannel) != 0;
    // Connecting also requires seeing the channel: a member with Connect but without ViewChannel
    // gets false for both. A takedown does not alter either value, so callers must check takenDown
    // themselves.
    access.connect = access.view && (held & perm::Connect) != 0;
    return access;
}

// An unknown channel gives an empty list; otherwise the list kept with the permission view is
// used.
std::vector<std::string> Service::communityChannelViewers(const std::string& channelId) {
    const auto channel = channelById(channelId);
    if (!channel) return {};
    return channelViewers(*channel);
}

std::vector<std::string> Service::communityVoiceChannelsOf(const std::string& userId) {
    std::vector<std::string> out;
    for (const Row& r : store_->all("SELECT c.id FROM channels c JOIN server_members m ON m.server_id = c.server_id "
                                    "WHERE m.user_id = ? AND c.kind = "
                                    "'voice' ORDER BY c.server_id, c.position, c.id",
                                    userId))
        if (communityVoiceAccess(userId, r.str(0)).view) out.push_back(r.str(0));
    return out;
}

bool Service::communityIsBot(const std::string& userId) {
    return isBotUser(userId);
}

// Checks run from identity to rank: the actor's membership, the target's membership, the
// permission, then the ladder. An actor outside the server therefore gets a 404 before anything
// about the target is revealed.
void Service::communityVoiceModeration(const std::string& actor, const std::string& serverId, const std::string& target,
                                       const char* bit, const std::function<std::vector<std::string>()>& channels) {
    if (!isUuid(serverId) || !isServerMember(serverId, actor))
        throw ApiError(404, "SERVER_NOT_FOUND", "no such server");
    if (!isServerMember(serverId, target))
        throw ApiError(404, "MEMBER_NOT_FOUND", "that person is not a member of the server");
    // Any text other than "mute_members" is treated as the move permission, so a new kind of
    // action needs its own case here.
    const uint32_t needed = std::string(bit) == "mute_members" ? perm::MuteMembers : perm::MoveMembers;
    // The channel list is asked for only once both memberships are confirmed. If it is empty, no
    // overrides apply and the server-wide permission decides.
    const std::vector<std::string> where = channels();
    bool holds = true;
    if (where.empty()) holds = (serverPermissionsOf(serverId, actor) & needed) != 0;
    // The bit as the channel's overrides leave it, in every channel the action touches.
    for (const std::string& id : where) {
        const auto channel = channelById(id);
        // One failing channel refuses the whole action: holding the bit in the first of two
        // channels but not the second is not enough. A channel that is unknown or belongs to
        // another server fails too.
        holds = holds && channel && channel->serverId == serverId && (channelPermissionsOf(*channel, actor) & needed);
    }
    if (!holds) throw forbidden(std::string("that needs the ") + bit + " permission");
    // Holding the permission is not sufficient; the two ranks are compared as well, and a target
    // of equal or higher rank is refused.
    if (!mayActOn(rankIn(serverId, actor), rankIn(serverId, target)))
        throw ApiError(403, "LADDER_REFUSED", "that member ranks as high as you or higher");
}

}  // namespace kavru::devservice
