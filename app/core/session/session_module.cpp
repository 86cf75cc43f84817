#include "core/session/session_module.h"

#include "base/registry/service_registry.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_scope.h"
#include "core/session/session_signals.h"

namespace kavru {

void registerSession(ServiceRegistry& registry) {
    registry.registerLazySingleton<SessionSignals>([] { return std::make_unique<SessionSignals>(); });
    registry.registerLazySingleton<AccountSuspensionStore>([] { return std::make_unique<AccountSuspensionStore>(); });
    registry.registerLazySingleton<AppUpdateStore>([] { return std::make_unique<AppUpdateStore>(); });
    // The signed-in scope's parts, which the areas after this one add to.
    registry.registerLazySingleton<session::SessionParts>([] { return std::make_unique<session::SessionParts>(); });
}

}  // namespace kavru
