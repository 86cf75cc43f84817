#pragma once

#include <functional>

namespace kavru {
class ServiceRegistry;
class DesignRuntime;
class ThemeController;
}  // namespace kavru

namespace kavru::thread {

class ThreadServices;

// The thread's services: its media and link bindings (`theme` answers the
// program's theme, for the texts of failed links).
void registerThread(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// Kavru.Thread's types over a ThreadServices made of the registry's clock,
// attachment media and link targets.
void registerThreadQmlTypes(ServiceRegistry& registry, DesignRuntime& design);

// Adds the area's QML module (Kavru.Thread) to the registry's `QmlModules`; its
// `registerThread` does.
void addThreadQmlModule(ServiceRegistry& registry);

}  // namespace kavru::thread
