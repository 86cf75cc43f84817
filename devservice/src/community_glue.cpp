// What attachments, voice, reports and account deletion ask of the
// community part of the service, answered from servers, channels, roles
// and bots.
#include "service.h"

namespace kavru::devservice {

bool Service::canAttachIn(const std::string& userId, const std::string& serverId) {
    return isServerMember(serverId, userId) && (serverPermissionsOf(serverId, userId) & perm::AttachFiles);
}

bool Service::canViewChannelOf(const std::string& userId, const std::string& channelId) {
    auto channel = channelById(channelId);
    return channel && isServerMember(channel->serverId, userId) &&
           (channelPermissionsOf(*channel, userId) & perm::ViewChannel);
}

bool Service::canSeeServer(const std::string& userId, const std::string& serverId) {
    return isServerMember(serverId, userId);
}

Json Service::ownedServersFacts(const std::string& userId) {
    return deletionFacts(userId)["servers"];
}

Json Service::botsGoingFacts(const std::string& userId) {
    return deletionFacts(userId)["bots"];
}

void Service::leaveCommunity(const std::string& userId) {
    endCommunityPresence(userId);
}

Service::VoiceChannelAccess Service::communityVoiceAccess(const std::string& userId, const std::string& channelId) {
    VoiceChannelAccess access;
    auto channel = channelById(channelId);
    if (!channel || channel->kind != "voice") return access;
    access.exists = true;
    access.serverId = channel->serverId;
    if (userId.empty() || !isServerMember(channel->serverId, userId)) return access;
    const uint32_t held = channelPermissionsOf(*channel, userId);
    access.view = held & perm::ViewChannel;
    access.connect = access.view && (held & perm::Connect);
    return access;
}

std::vector<std::string> Service::communityChannelViewers(const std::string& channelId) {
    auto channel = channelById(channelId);
    return channel ? channelViewers(*channel) : std::vector<std::string>{};
}

std::vector<std::string> Service::communityVoiceChannelsOf(const std::string& userId) {
    std::vector<std::string> out;
    for (const Row& r :
         store_->all("SELECT c.id, c.server_id, c.kind, c.name FROM channels c JOIN server_members m ON "
                     "m.server_id = c.server_id WHERE m.user_id = ? AND c.kind = 'voice' ORDER BY c.position",
                     userId)) {
        const ChannelRef channel{r.str(0), r.str(1), r.str(2), r.str(3)};
        if (channelPermissionsOf(channel, userId) & perm::ViewChannel) out.push_back(channel.id);
    }
    return out;
}

bool Service::communityIsBot(const std::string& userId) {
    return isBotUser(userId);
}

std::optional<ApiError> Service::communityVoiceModeration(const std::string& actor, const std::string& serverId,
                                                          const std::string& target, const char* bit) {
    if (!isServerMember(serverId, actor)) return ApiError(404, "SERVER_NOT_FOUND", "no such server");
    const uint32_t needed = permissionBit(bit);
    if (!needed || !(serverPermissionsOf(serverId, actor) & needed))
        return ApiError(403, "FORBIDDEN", "you lack the permission for this");
    if (!isServerMember(serverId, target)) return ApiError(404, "MEMBER_NOT_FOUND", "not a member of this server");
    if (!mayActOn(rankIn(serverId, actor), rankIn(serverId, target)))
        return ApiError(403, "LADDER_REFUSED", "they rank at or above you");
    return std::nullopt;
}

}  // namespace kavru::devservice
