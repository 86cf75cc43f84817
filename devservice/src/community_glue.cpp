// What attachments and voice ask of the community part of the service
// (servers, channels, roles). Until those land, nobody may attach files in a
// server or view a channel; the community code replaces these answers with
// its permission checks.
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

}  // namespace kavru::devservice
