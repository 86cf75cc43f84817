#include "app/stand_ins.h"

#include "base/log/log.h"
#include "base/registry/service_registry.h"

namespace kavru {

void IdleSessionExit::requestSignOut() {
    log::info("Shell", "sign-out asked for, but there is no session to end");
}

void registerStandIns(ServiceRegistry& registry) {
    registry.registerLazySingleton<shell::SessionExit>([] { return std::make_unique<IdleSessionExit>(); });

    registry.registerLazySingleton<sync::MessageNotices>([] { return std::make_unique<NoMessageNotices>(); });
    registry.registerLazySingleton<sync::FriendRequestNotices>(
        [] { return std::make_unique<NoFriendRequestNotices>(); });
    registry.registerLazySingleton<NoScreens>([] { return std::make_unique<NoScreens>(); });
    registry.registerAlias<sync::ConversationFocus, NoScreens>();
    registry.registerAlias<sync::ServerScreens, NoScreens>();
    registry.registerLazySingleton<sync::CallSignals>([] { return std::make_unique<NoCalls>(); });

    registry.registerLazySingleton<NoChannelNotifications>([] { return std::make_unique<NoChannelNotifications>(); });
    registry.registerAlias<session::SessionService, NoChannelNotifications>("channels");
    registry.registerLazySingleton<session::SessionNotifications>(
        [] { return std::make_unique<NoSessionNotifications>(); });
    registry.registerLazySingleton<session::SessionRing>([] { return std::make_unique<NoSessionRing>(); });
}

}  // namespace kavru
