#pragma once

// The call controller's area: the controller, its probe, the session the
// shell, the ringing notice and the call sounds follow, and the conversation
// screens' narrow controller.

#include <functional>

namespace kavru {
class DesignRuntime;
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::calls {

// Registers the area. The call sounds and the ringing notice follow the
// controller from the composition on, so the signalling and room ports it
// takes must be registered before. The call screens' routes and QML module
// ("Kavru.Calls") come with it.
void registerCallController(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The call screens' QML module, as the program adds it.
void addCallsQmlModule(ServiceRegistry& registry);
void registerCallsQmlTypes(DesignRuntime& design, ServiceRegistry& registry);

// The followers of the controller's sessions, made with the composition.
class CallFollowers;

}  // namespace kavru::calls
