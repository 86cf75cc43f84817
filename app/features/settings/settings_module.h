#pragma once

// The settings area: the settings page ("/settings"), the pages of its
// small categories, the door other screens open a category through, and
// its QML module (Kavru.Settings).

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::settings {

using ThemeLookup = std::function<ThemeController&()>;

void registerSettingsPages(ServiceRegistry& registry, ThemeLookup theme);

void registerSettingsQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.Settings) to the registry's
// `QmlModules`; `registerSettingsPages` does.
void addSettingsQmlModule(ServiceRegistry& registry);

}  // namespace kavru::settings
