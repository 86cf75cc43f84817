#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "core/calls/room_video.h"
#include "features/chat/chat_adapters.h"
#include "features/settings/camera_card.h"
#include "features/shell/shell_routes.h"

#include <stdexcept>

namespace kavru {

void registerStandIns(ServiceRegistry& registry) {
    registry.registerLazySingleton<calls::ShareSounds>([] { return std::make_unique<NoShareSounds>(); });
    // The rooms' pictures: no room hands its video tracks over yet.
    registry.registerLazySingleton<calls::RoomVideos>([] { return std::make_unique<calls::NoRoomVideos>(); });

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });
}

}  // namespace kavru
