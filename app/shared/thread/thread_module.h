#pragma once

namespace kavru {
class ServiceRegistry;
class DesignRuntime;
}  // namespace kavru

namespace kavru::thread {

class ThreadServices;

// The thread's services: its media and link bindings where their services
// are registered, and the ThreadServices the views reach.
void registerThread(ServiceRegistry& registry);

// Kavru.Thread's types over the registry's ThreadServices (made here when
// the registry has none).
void registerThreadQmlTypes(ServiceRegistry& registry, DesignRuntime& design);

// Adds the area's QML module (Kavru.Thread) to the registry's `QmlModules`; its
// `registerThread` does.
void addThreadQmlModule(ServiceRegistry& registry);

}  // namespace kavru::thread
