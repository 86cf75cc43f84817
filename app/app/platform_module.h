#pragma once

#include "app/self_update.h"
#include "base/time/clock.h"
#include "platform/keychain/keychain_store.h"
#include "platform/window/window_manager.h"

#include <memory>

namespace kavru {

class ServiceRegistry;

// What the program takes from the machine: time, the keychain store, the
// main window and the host's updater, every one required. Tests hand in a
// manual clock, a file or memory keychain and a fake window.
struct PlatformServices {
    std::shared_ptr<Clock> clock;
    std::unique_ptr<KeychainStore> keychain;
    std::shared_ptr<WindowManager> window;
    // `NoUpdateFramework` on Linux, which has none.
    std::unique_ptr<SelfUpdateRunner> selfUpdateRunner;
};

// The program's own over the host's `window`: the system clock, the Secret
// Service keychain (a private file only in the announced development mode)
// and no update framework.
PlatformServices systemPlatformServices(std::shared_ptr<WindowManager> window);

// The machine's services, and what the shell builds over the window: the
// lifecycle service, the focus probe, the full-screen display and
// self-update. A missing service stops the composition
// (std::invalid_argument).
void registerPlatform(ServiceRegistry& registry, PlatformServices services);

}  // namespace kavru
