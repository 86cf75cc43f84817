#pragma once

// The signed-in services started and stopped as the session controller
// does it, step by step under their registered names; the notification,
// ring and lifecycle faces and the prekey stock take part where a test
// registered them.

#include "base/registry/service_registry.h"
#include "core/session/session_services.h"

#include <QCoroTask>

#include <array>

namespace kavru::test {

inline constexpr std::array<const char*, 3> kAwaitedStartSteps = {"socket", "router", "channels"};
inline constexpr std::array<const char*, 6> kBackgroundStartSteps = {"outbox", "friends",      "presence",
                                                                     "unread", "own presence", "uploads"};
inline constexpr std::array<const char*, 9> kStopSteps = {"router",  "channels", "socket", "outbox",      "uploads",
                                                          "friends", "presence", "unread", "own presence"};

inline QCoro::Task<> startSignedInServices(ServiceRegistry& registry) {
    if (registry.isRegistered<session::LifecycleObservation>()) registry.get<session::LifecycleObservation>().start();
    for (const char* step : kAwaitedStartSteps) {
        if (!registry.isRegistered<session::SessionService>(step)) continue;
        auto starting = registry.get<session::SessionService>(step).start();
        co_await starting;
    }
    for (const char* step : kBackgroundStartSteps) {
        auto starting = registry.get<session::SessionService>(step).start();
        co_await starting;
    }
    if (registry.isRegistered<session::SessionNotifications>()) {
        auto starting = registry.get<session::SessionNotifications>().startSession();
        co_await starting;
    }
    if (registry.isRegistered<session::SessionRing>()) {
        auto registering = registry.get<session::SessionRing>().registerForSession();
        co_await registering;
    }
    auto topUp = registry.get<session::PrekeyStock>().topUpIfNeeded();
    co_await topUp;
}

inline QCoro::Task<> stopSignedInServices(ServiceRegistry& registry) {
    if (registry.isRegistered<session::LifecycleObservation>()) registry.get<session::LifecycleObservation>().stop();
    if (registry.isRegistered<session::SessionRing>()) {
        auto ending = registry.get<session::SessionRing>().endSession();
        co_await ending;
    }
    for (const char* step : kStopSteps) {
        if (!registry.isRegistered<session::SessionService>(step)) continue;
        auto stopping = registry.get<session::SessionService>(step).stop();
        co_await stopping;
    }
    if (registry.isRegistered<session::SessionNotifications>()) {
        auto stopping = registry.get<session::SessionNotifications>().stopSession();
        co_await stopping;
    }
}

}  // namespace kavru::test
