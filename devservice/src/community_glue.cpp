// What attachments, voice and account deletion ask of the community part of
// the service (servers, channels, roles, bots). Until those land, nobody may
// attach files in a server or view a channel, and nobody owns servers or
// bots; the community code replaces these answers with its own.
#include "service.h"

namespace kavru::devservice {

bool Service::canAttachIn(const std::string& userId, const std::string& serverId) {
    (void)userId;
    (void)serverId;
    return false;
}

bool Service::canViewChannelOf(const std::string& userId, const std::string& channelId) {
    (void)userId;
    (void)channelId;
    return false;
}

bool Service::canSeeServer(const std::string& userId, const std::string& serverId) {
    (void)userId;
    (void)serverId;
    return false;
}

Json Service::ownedServersFacts(const std::string& userId) {
    (void)userId;
    return Json::array();
}

Json Service::botsGoingFacts(const std::string& userId) {
    (void)userId;
    return Json::array();
}

void Service::leaveCommunity(const std::string& userId) {
    (void)userId;
}

Service::VoiceChannelAccess Service::communityVoiceAccess(const std::string& userId, const std::string& channelId) {
    (void)userId;
    (void)channelId;
    return {};
}

std::vector<std::string> Service::communityChannelViewers(const std::string& channelId) {
    (void)channelId;
    return {};
}

std::vector<std::string> Service::communityVoiceChannelsOf(const std::string& userId) {
    (void)userId;
    return {};
}

bool Service::communityIsBot(const std::string& userId) {
    (void)userId;
    return false;
}

std::optional<ApiError> Service::communityVoiceModeration(const std::string& actor, const std::string& serverId,
                                                          const std::string& target, const char* bit) {
    (void)actor;
    (void)target;
    (void)bit;
    (void)serverId;
    return notFound("no such server");
}

}  // namespace kavru::devservice
