/*
 * Puts the what's-new feature into the service registry, so the rest of the app reaches it by
 * type. registerWhatsNew adds the QML module first, then registers lazy singletons whose factories
 * run on demand and pull their own dependencies from the registry. Two aliases let callers ask for
 * the WhatsNewWatch and shell::AfterShell interfaces and get those same objects. The QML types are
 * registered later, when the callback left with QmlModules receives a DesignRuntime and its theme.
 */
#include "features/whats_new/whats_new_module.h"

#include "features/whats_new/latest_notes.h"
#include "features/whats_new/whats_new.h"
#include "features/whats_new/whats_new_after_shell.h"
#include "features/whats_new/whats_new_texts.h"

#include "base/registry/service_registry.h"
#include "features/conversations/conversation_calls.h"
#include "features/shell/shell_ports.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

#include <functional>
#include <memory>

namespace kavru::whats_new {

namespace {

constexpr char kUri[] = "Kavru.WhatsNew";

}  // namespace

void registerWhatsNew(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    addWhatsNewQmlModule(registry);
    registry.registerLazySingleton<WhatsNew>(
        [](ServiceRegistry& r) { return std::make_unique<WhatsNew>(r.get<WhatsNewSeenService>()); });
    registry.registerAlias<WhatsNewWatch, WhatsNew>();
    registry.registerLazySingleton<LatestNotesSheet>([] { return std::make_unique<LatestNotesSheet>(); });
    // Each shell page's holder watches the call and the voice room of its
    // own time: they are asked for when the page is made.
    registry.registerLazySingleton<WhatsNewShellPages>([theme](ServiceRegistry& r) {
        // The language is read each time the texts are looked up, not once here. The registry is
        // captured by reference, so it must outlive these pages.
        return std::make_unique<WhatsNewShellPages>(
            r.get<WhatsNew>(), r.get<LatestNotesSheet>(),
            [theme]() -> const AppLocalizations& { return lookupAppLocalizations(theme().language()); },
            [&r]() -> std::unique_ptr<CallOrRoomWatch> {
                return std::make_unique<CallBlocOrRoomWatch>(r.get<conversations::CallBloc>(),
                                                             r.get<shell::VoiceRoomWatch>());
            });
    });
    registry.registerAlias<shell::AfterShell, WhatsNewShellPages>();
}

void registerWhatsNewQmlTypes(ThemeController& theme) {
    // Made on the first call and never deleted, as QML holds this instance by pointer; later calls
    // reuse the map with the theme it was first given.
    static TextMap* texts = new TextMap(kWhatsNewTexts, theme);
    qmlRegisterSingletonInstance(kUri, 1, 0, "WhatsNewTexts", texts);
    qmlRegisterUncreatableType<WhatsNewAfterShell>(kUri, 1, 0, "WhatsNewAfterShellHolder",
                                                   QStringLiteral("made with each shell page"));
}

void addWhatsNewQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.WhatsNew"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerWhatsNewQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::whats_new
