#pragma once

#include "app/self_update.h"
#include "base/time/clock.h"
#include "platform/keychain/keychain_store.h"
#include "platform/window/window_manager.h"

#include <memory>

namespace kavru {

class ServiceRegistry;

// What the program takes from the machine: time, the keychain store and the
// main window. Tests hand in a manual clock, a file or memory keychain and a
// fake window (none: a window that is never shown).
struct PlatformServices {
    std::shared_ptr<Clock> clock;
    std::unique_ptr<KeychainStore> keychain;
    std::shared_ptr<WindowManager> window;
    // The host's updater; none on Linux, which has no update framework.
    std::unique_ptr<SelfUpdateRunner> selfUpdateRunner;
};

// The program's own: the system clock, and the Secret Service keychain (a
// private file only in the announced development mode). The window is the
// host's, added by the entry point.
PlatformServices systemPlatformServices();

// The machine's services, and what the shell builds over the window: the
// lifecycle service, the focus probe, the full-screen display and
// self-update (without a runner: Linux has no update framework).
void registerPlatform(ServiceRegistry& registry, PlatformServices services);

}  // namespace kavru
