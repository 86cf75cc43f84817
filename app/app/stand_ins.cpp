#include "app/stand_ins.h"

#include "base/log/log.h"
#include "base/registry/service_registry.h"

namespace kavru {

void IdleSessionExit::requestSignOut() {
    log::info("Shell", "sign-out asked for, but there is no session to end");
}

void registerStandIns(ServiceRegistry& registry) {
    registry.registerLazySingleton<shell::SessionExit>([] { return std::make_unique<IdleSessionExit>(); });

    registry.registerLazySingleton<community::ServerScreens>([] { return std::make_unique<NoServerScreens>(); });
    registry.registerLazySingleton<sync::CallSignals>([] { return std::make_unique<NoCalls>(); });
}

}  // namespace kavru
