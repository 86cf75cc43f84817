/*
 * Wires the shortcut objects together: each registration stores a factory that pulls its
 * dependencies from the registry, so the graph is put together as objects are asked for and not in
 * the order written here. WindowInput and AppResumes are the shared sources that the feed,
 * push-to-talk and the toggles draw on. ShortcutTonePlayer, PushToTalkService,
 * ToggleShortcutService, RoomMediaTalk and Clock are not registered here, so the registry must get
 * them elsewhere before a factory that needs them runs.
 */
#include "core/calls/call_shortcuts_module.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/calls/app_resumes.h"
#include "core/calls/global_shortcut.h"
#include "core/calls/push_to_talk.h"
#include "core/calls/toggle_shortcuts.h"
#include "core/calls/window_input.h"
#include "core/settings/shortcut_prefs.h"

namespace kavru::calls {

void registerCallShortcuts(ServiceRegistry& registry, const KavruMessenger* host) {
    registry.registerLazySingleton<WindowInput>([] { return std::make_unique<WindowInput>(); });
    registry.registerLazySingleton<AppResumes>([] { return std::make_unique<AppResumes>(); });
    registry.registerLazySingleton<AppInputFeed>(
        [](ServiceRegistry& r) { return std::make_unique<AppInputFeed>(r.get<WindowInput>(), r.get<AppResumes>()); });
    // The lambda keeps the bare host pointer, so the host must still exist when this factory runs,
    // not just during registration.
    registry.registerLazySingleton<GlobalShortcut>(
        [host](ServiceRegistry& r) { return std::make_unique<GlobalShortcut>(host, r.get<AppResumes>()); });
    registry.registerLazySingleton<ShortcutTones>(
        [](ServiceRegistry& r) { return std::make_unique<ShortcutTones>(r.get<ShortcutTonePlayer>()); });
    // Both listen to the window from the start on, through the feed.
    registry.registerLazySingleton<PushToTalk>([](ServiceRegistry& r) {
        // The result is unused: PushToTalk does not take the feed as an argument, so without this
        // call nothing here would have it built.
        r.get<AppInputFeed>();
        return std::make_unique<PushToTalk>(r.get<PushToTalkService>(), r.get<RoomMediaTalk>(), r.get<GlobalShortcut>(),
                                            r.get<WindowInput>(), r.get<AppResumes>(), r.get<Clock>());
    });
    registry.registerLazySingleton<ToggleShortcuts>([](ServiceRegistry& r) {
        r.get<AppInputFeed>();
        return std::make_unique<ToggleShortcuts>(r.get<ToggleShortcutService>(), r.get<GlobalShortcut>(),
                                                 r.get<RoomMediaTalk>(), r.get<ShortcutTones>(), r.get<WindowInput>(),
                                                 r.get<Clock>());
    });
}

}  // namespace kavru::calls
