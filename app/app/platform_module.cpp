#include "app/platform_module.h"

#include "base/registry/service_registry.h"
#include "platform/keychain/keychain_factory.h"

namespace kavru {

PlatformServices systemPlatformServices() {
    // The system clock is process-wide and never destroyed.
    return {std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {}), makeKeychainStore()};
}

void registerPlatform(ServiceRegistry& registry, PlatformServices services) {
    registry.registerLazySingleton<Clock>([clock = std::move(services.clock)] { return clock; });
    registry.registerInstance<KeychainStore>(std::move(services.keychain));
}

}  // namespace kavru
