#pragma once

// The media rooms of the program: the device's one room and its leases
// (`calls::CallRooms`, `calls::ChannelRooms`, `calls::RoomMedia`,
// `calls::RoomMediaTalk`) over the media-room client, the room tokens, and
// the call signalling over the realtime socket
// (`calls::CallSignalingService`, fed by the router's call frames while
// someone is signed in: the session part "call signals").

namespace kavru {
class ServiceRegistry;
}  // namespace kavru

namespace kavru::rooms {

void registerRooms(ServiceRegistry& registry);

}  // namespace kavru::rooms
