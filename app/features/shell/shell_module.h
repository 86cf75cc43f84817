#pragma once

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::shell {

// The shell's screens and services: each holder as a factory (a new one per
// page shown), the route screens and QML modules other areas add to
// (`RouteScreens`, `QmlModules`), `ContentPanes` and the lock-screen source.
void registerShell(ServiceRegistry& registry);

// The router (eager), the incoming-call observer and the voice bar host's
// facade. It needs the session controller (`session::AuthSession`), what
// the shell reads of the other areas (`ShellSources`, `VoiceRoomWatch`,
// `CallWatch`) and every area's screens, so it is the last registration of
// the program.
void registerShellNavigation(ServiceRegistry& registry);

// The QML module Kavru.Shell: the screens' facades and "ShellTexts".
void registerShellQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.Shell) to the registry's `QmlModules`; its
// `registerShell` does.
void addShellQmlModule(ServiceRegistry& registry);

}  // namespace kavru::shell
