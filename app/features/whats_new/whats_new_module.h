#pragma once

// What's new: the release notes of this build and the sheet that shows the
// ones the user has not seen yet, once per launch, over the signed-in shell.
//
// The root view hands the session controller to `WhatsNewWatch::watchStart`
// before it asks for the restore. Each shell page is made with its holder
// (`shell::AfterShell`, answered by `WhatsNewShellPages`) and places
// `WhatsNewAfterShell` (QML, Kavru.WhatsNew) over it, which claims the
// entries from `WhatsNew` once the shell is on screen, its route current
// and no call or voice room is on.

#include <functional>

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::whats_new {

// `WhatsNew` (made on first use with `WhatsNewSeenService`), also answered
// as `WhatsNewWatch`, the shell pages' holders (`shell::AfterShell`) and the
// area's QML module.
void registerWhatsNew(ServiceRegistry& registry, std::function<ThemeController&()> theme);

// The QML module Kavru.WhatsNew: "WhatsNewTexts" and the holder's type.
void registerWhatsNewQmlTypes(ThemeController& theme);

// Adds the area's QML module (Kavru.WhatsNew) to the registry's
// `QmlModules`; its `registerWhatsNew` does.
void addWhatsNewQmlModule(ServiceRegistry& registry);

}  // namespace kavru::whats_new
