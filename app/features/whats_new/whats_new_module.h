#pragma once

// What's new: the release notes of this build and the sheet that shows the
// ones the user has not seen yet, once per launch, over the signed-in shell.
//
// The root view hands the session controller to `WhatsNewWatch::watchStart`
// before it asks for the restore. The shell places `WhatsNewAfterShell`
// (QML, Kavru.WhatsNew), which claims the entries from `WhatsNew` once the
// shell is on screen, its route current and no call or voice room is on.

namespace kavru {
class ServiceRegistry;
class ThemeController;
}  // namespace kavru

namespace kavru::whats_new {

// `WhatsNew` (made on first use with `WhatsNewSeenService`), also answered
// as `WhatsNewWatch`, and the area's QML module.
void registerWhatsNew(ServiceRegistry& registry);

// The QML module Kavru.WhatsNew: "WhatsNewTexts" and "WhatsNewDoor", which
// hands each placed `WhatsNewAfterShell` its holder (none when `registry`
// holds no `WhatsNew`).
void registerWhatsNewQmlTypes(ThemeController& theme, ServiceRegistry& registry);

// Adds the area's QML module (Kavru.WhatsNew) to the registry's
// `QmlModules`; its `registerWhatsNew` does.
void addWhatsNewQmlModule(ServiceRegistry& registry);

}  // namespace kavru::whats_new
