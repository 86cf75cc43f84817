#pragma once

// The media rooms bound to the program: the room tokens from the service and
// whether this device can encrypt media frames at all.

#include "core/rooms/room_leases.h"

#include <functional>
#include <string>
#include <vector>

namespace kavru {
class CallsApi;
class VoiceChannelApi;
struct ICEServer;
}  // namespace kavru

namespace kavru::rooms {

// The relays of a token answer as the media connections take them: a STUN
// address as "stun://host:port", a TURN address with its user name and
// credential (escaped) as "turn://user:credential@host:port" ("turns" kept;
// a transport query kept). Addresses of other schemes are left out.
std::vector<std::string> transportIceServers(const std::vector<ICEServer>& servers);

// A call's room by its conversation, a voice channel's by its id.
class ApiRoomTokens final : public RoomTokens {
public:
    ApiRoomTokens(CallsApi& calls, VoiceChannelApi& channels) : calls_(calls), channels_(channels) {}
    QCoro::Task<RoomAddress> callRoom(QString conversationId) override;
    QCoro::Task<RoomAddress> channelRoom(QString channelId) override;

private:
    CallsApi& calls_;
    VoiceChannelApi& channels_;
};

// Whether media frames can be encrypted here: the media layer that seals
// them can be built from the system's media elements.
class RoomFrameEncryption {
public:
    // `missingElements` names the media elements the system lacks.
    explicit RoomFrameEncryption(const std::function<std::vector<std::string>()>& missingElements);
    bool here() const { return here_; }

private:
    bool here_ = false;
};

}  // namespace kavru::rooms
