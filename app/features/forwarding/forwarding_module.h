#pragma once

// The forwarding area (forwarding, reports, feedback): its services in the
// registry and its QML module Kavru.Forwarding.

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::forwarding {

class ForwardingActions;

// The theme the entry points' texts follow, asked when they are made.
using ThemeLookup = std::function<ThemeController&()>;

// The report and feedback requests (with the service's API client), the
// ports the entry points run on, and the entry points themselves.
void registerForwarding(ServiceRegistry& registry, ThemeLookup theme);

// "ForwardingTexts", the facades, and "Forwarding", the entry points of
// the doors other areas' screens open (asked of `doorActions` when QML
// first uses it).
void registerForwardingQmlTypes(ThemeController& theme, std::function<ForwardingActions&()> doorActions);

// Adds the area's QML module (Kavru.Forwarding) to the registry's `QmlModules`; its
// `registerForwarding` does.
void addForwardingQmlModule(ServiceRegistry& registry);

}  // namespace kavru::forwarding
