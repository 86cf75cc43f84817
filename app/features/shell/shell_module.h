#pragma once

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::shell {

// The shell's screens: each holder as a factory (a new one per page shown),
// and the services they call.
void registerShell(ServiceRegistry& registry);

// The QML module Kavru.Shell: the screens' facades and "ShellTexts".
void registerShellQmlTypes(ThemeController& theme);

}  // namespace kavru::shell
