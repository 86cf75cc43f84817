#pragma once

#include "base/time/clock.h"
#include "platform/keychain/keychain_store.h"

#include <memory>

namespace kavru {

class ServiceRegistry;

// What the program takes from the machine: time and the keychain store.
// Tests hand in a manual clock and a file or memory keychain.
struct PlatformServices {
    std::shared_ptr<Clock> clock;
    std::unique_ptr<KeychainStore> keychain;
};

// The program's own: the system clock, and the Secret Service keychain (a
// private file only in the announced development mode).
PlatformServices systemPlatformServices();

void registerPlatform(ServiceRegistry& registry, PlatformServices services);

}  // namespace kavru
