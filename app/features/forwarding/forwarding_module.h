#pragma once

// The forwarding area (forwarding, reports, feedback): its services in the
// registry and its QML module Kavru.Forwarding.

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::forwarding {

// The report and feedback requests (with the service's API client), and the
// ports the entry points run on.
void registerForwarding(ServiceRegistry& registry);

// "ForwardingTexts", the facades, and the singleton "Forwarding" over the
// registered ports (left out when the ports are not registered).
void registerForwardingQmlTypes(ThemeController& theme, ServiceRegistry& registry);

// Adds the area's QML module (Kavru.Forwarding) to the registry's `QmlModules`; its
// `registerForwarding` does.
void addForwardingQmlModule(ServiceRegistry& registry);

}  // namespace kavru::forwarding
