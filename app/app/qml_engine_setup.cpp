#include "app/qml_engine_setup.h"

#include "app/app_texts.h"
#include "app/network_refusal.h"
#include "app/root_facade.h"
#include "app/support_line_source.h"
#include "app/update_screens.h"
#include "base/registry/service_registry.h"
#include "features/shell/view_doors.h"
#include "l10n/view_links.h"
#include "platform/url/url_opener.h"
#include "shared/composer/composer_qml_types.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/engine_services.h"
#include "shared/design/qml_modules.h"

#include <QQmlEngine>

#include <mutex>

namespace kavru {

namespace {

// The services the helper items of every engine take (engine_services.h):
// installed on each engine as it is prepared, filled as the areas' QML
// types are registered.
EngineServices& engineCarrier() {
    static auto* carrier = new EngineServices;
    return *carrier;
}

// The design's objects, kept for the life of the process, on the registered
// clock, face directory and avatar cache.
DesignRuntime& designRuntime() {
    ServiceRegistry& registry = serviceRegistry();
    static auto* design = new DesignRuntime(registry.get<Clock>(), &registry.get<media::FaceReads>(),
                                            &registry.get<media::AvatarReads>(), engineCarrier());
    return *design;
}

void registerAppQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kAppTexts, theme);
    qmlRegisterSingletonInstance("Kavru.App", 1, 0, "AppTexts", texts);
    qmlRegisterUncreatableType<RootFacade>("Kavru.App", 1, 0, "RootFacade", QStringLiteral("made by the start"));
    qmlRegisterUncreatableType<shell::ViewDoors>("Kavru.App", 1, 0, "ViewDoors",
                                                 QStringLiteral("made by the composition root"));
    qmlRegisterUncreatableType<UpdatePromptFacade>("Kavru.App", 1, 0, "UpdatePromptFacade",
                                                   QStringLiteral("made by the root view"));
    qmlRegisterUncreatableType<UpdatePageFacade>("Kavru.App", 1, 0, "UpdatePageFacade",
                                                 QStringLiteral("made by the root view"));
    // The legal pages and the support mail, through the program's opener,
    // for the support line the design draws.
    static ViewLinks* links = new ViewLinks(serviceRegistry().get<UrlOpener>());
    engineCarrier().provide(*links);
    qmlRegisterType<SupportLineSource>("Kavru.Design", 1, 0, "SupportLineSource");
}

// The design's and the composer's types, the root's own, then every QML
// module the areas contributed, in the order they were registered. Type
// registration is global to the process, so it runs once however many
// engines are made.
void registerAllQmlTypes() {
    DesignRuntime& design = designRuntime();
    registerDesignQmlTypes(design);
    registerComposerQmlTypes(design.theme());
    registerAppQmlTypes(design.theme());
    ServiceRegistry& registry = serviceRegistry();
    for (const QmlModule& module : registry.get<QmlModules>().all()) module.registerTypes(design, registry);
}

}  // namespace

void prepareQmlEngine(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    EngineServices::install(engine, engineCarrier());

    // The engine does not own its factory; one for the whole process.
    static RefusingNetworkAccessFactory refusingNetwork;
    engine.setNetworkAccessManagerFactory(&refusingNetwork);
}

void registerQmlTypes() {
    static std::once_flag registered;
    std::call_once(registered, registerAllQmlTypes);
}

void configureQmlEngine(QQmlEngine& engine) {
    registerQmlTypes();
    prepareQmlEngine(engine);
}

ThemeController& programTheme() {
    return designRuntime().theme();
}

ToastMessenger& programToasts() {
    return designRuntime().toasts();
}

}  // namespace kavru
