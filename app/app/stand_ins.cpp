#include "app/stand_ins.h"

#include "base/registry/service_registry.h"
#include "features/chat/chat_adapters.h"
#include "features/settings/camera_card.h"
#include "features/shell/shell_routes.h"

#include <stdexcept>

namespace kavru {

QCoro::Task<std::unique_ptr<calls::MicrophoneLoopback>> NoAudioDevices::open(std::optional<QString>) {
    throw std::runtime_error("there is no media layer to capture the microphone");
    co_return std::unique_ptr<calls::MicrophoneLoopback>();
}

void registerStandIns(ServiceRegistry& registry) {
    // The call engine's microphone loop. No media room: no loop.
    registry.registerLazySingleton<NoAudioDevices>([] { return std::make_unique<NoAudioDevices>(); });
    registry.registerAlias<calls::MicrophoneLoopbacks, NoAudioDevices>();
    registry.registerLazySingleton<calls::ShareSounds>([] { return std::make_unique<NoShareSounds>(); });

    // The chat. No member fetch: a group opened without a stored member list
    // leaves its senders unnamed. Replaced by a fetch over the conversation
    // services' members (stored through the face directory) when the group
    // member work lands.
    registry.registerLazySingleton<chat::GroupMembers>([] { return std::make_unique<chat::NoGroupMembers>(); });
}

}  // namespace kavru
