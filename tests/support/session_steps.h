#pragma once

// The signed-in services started and stopped as the session controller
// does it: the signed-in scope opened from the registry's parts, and the
// notification, ring and lifecycle faces and the prekey stock where a test
// registered them. The scope lives in `scope` from the start to the stop.

#include "base/registry/service_registry.h"
#include "core/session/session_scope.h"
#include "core/session/session_services.h"

#include <QCoroTask>

#include <memory>

namespace kavru::test {

inline QCoro::Task<> startSignedInServices(ServiceRegistry& registry, std::unique_ptr<session::SessionScope>& scope) {
    if (registry.isRegistered<session::LifecycleObservation>()) registry.get<session::LifecycleObservation>().start();
    scope = registry.get<session::SessionParts>().open();
    auto startingScope = scope->start();
    co_await startingScope;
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

inline QCoro::Task<> stopSignedInServices(ServiceRegistry& registry, std::unique_ptr<session::SessionScope>& scope) {
    if (registry.isRegistered<session::LifecycleObservation>()) registry.get<session::LifecycleObservation>().stop();
    if (registry.isRegistered<session::SessionRing>()) {
        auto ending = registry.get<session::SessionRing>().endSession();
        co_await ending;
    }
    if (!scope) scope = registry.get<session::SessionParts>().open();
    auto stoppingScope = scope->stop();
    co_await stoppingScope;
    scope.reset();
    if (registry.isRegistered<session::SessionNotifications>()) {
        auto stopping = registry.get<session::SessionNotifications>().stopSession();
        co_await stopping;
    }
}

}  // namespace kavru::test
