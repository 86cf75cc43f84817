/*
 * Wires the shell into the service registry and QML. registerShell sets up what can exist without
 * a router, while registerShellNavigation adds the router and the facades that take it. Most
 * entries are lazy, so services registered elsewhere, such as the session and the API client, need
 * only be in place by the first request. The QML types are registered later, when the module entry
 * added here is run with a theme.
 */
#include "features/shell/shell_module.h"

#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "features/shell/call_overlays.h"
#include "features/shell/clocked_scroll.h"
#include "features/shell/command_menu.h"
#include "features/shell/content_panes.h"
#include "features/shell/route_facades.h"
#include "features/shell/router.h"
#include "features/shell/shell_bindings.h"
#include "features/shell/session_exit.h"
#include "features/shell/shell_routes.h"
#include "features/shell/shell_screen.h"
#include "features/shell/shell_texts.h"
#include "features/shell/suspended_screen.h"
#include "features/shell/suspension_check.h"

#include <QQmlEngine>

namespace kavru::shell {

void registerShell(ServiceRegistry& registry) {
    // The QML modules every area adds its own to, the shell's first.
    registry.registerLazySingleton<QmlModules>([] { return std::make_unique<QmlModules>(); });
    // Must follow the QmlModules registration, because it fetches that object at once instead of
    // waiting for first use.
    addShellQmlModule(registry);
    registry.registerLazySingleton<ServiceSuspensionCheck>([](ServiceRegistry& r) {
        return std::make_unique<ServiceSuspensionCheck>(
            r.get<AccountSuspensionStore>(), AccountSuspensionApi(r.shared<ApiClient>()), r.get<WsManager>());
    });
    registry.registerAlias<SuspensionCheck, ServiceSuspensionCheck>();
    registry.registerLazySingleton<AuthSessionExit>(
        [](ServiceRegistry& r) { return std::make_unique<AuthSessionExit>(r.get<session::AuthSession>()); });
    registry.registerAlias<SessionExit, AuthSessionExit>();
    // A factory with a parameter, since each cubit is built for one given suspension. Its check
    // and exit are asked for by interface, so the aliases above decide which implementations it
    // gets.
    registry.registerParamFactory<SuspendedCubit, AccountSuspension>(
        [](ServiceRegistry& r, AccountSuspension suspension) {
            return std::make_unique<SuspendedCubit>(suspension, r.get<SuspensionCheck>(), r.get<SessionExit>(),
                                                    r.get<ResumeEvents>(), r.get<Clock>());
        });
    registry.registerLazySingleton<ContentPanes>([](ServiceRegistry&) { return std::make_unique<ContentPanes>(); });
    registry.registerLazySingleton<RouteScreens>([](ServiceRegistry&) { return std::make_unique<RouteScreens>(); });
    registry.registerLazySingleton<NeverLocked>([](ServiceRegistry&) { return std::make_unique<NeverLocked>(); });
    registry.registerAlias<LockScreen, NeverLocked>();
    // What the other areas see of the router, the panes and the window.
    registerShellBindings(registry);
}

void registerShellNavigation(ServiceRegistry& registry) {
    registry.registerEagerSingleton<Router>([](ServiceRegistry& r) {
        auto& screens = r.get<RouteScreens>();
        auto& auth = r.get<session::AuthSession>();
        // The shell's own screens are added before the router is built on the same RouteScreens.
        // VoiceFurniture is passed as a function because it goes through the router: fetching it
        // here would ask for the router while it is still being made. The function keeps a
        // reference to the registry, which must therefore outlive the screens.
        screens.add(shellRouteScreens(auth, r.get<ShellSources>(), r.get<AfterShell>(), platformPrimaryModifier(),
                                      [&r]() -> VoiceFurniture& { return r.get<VoiceFurniture>(); }));
        return std::make_unique<Router>(auth, screens);
    });
    registry.registerLazySingleton<RouterFacade>(
        [](ServiceRegistry& r) { return std::make_unique<RouterFacade>(r.get<Router>()); });
    registry.registerLazySingleton<LockScreenCoverFacade>([](ServiceRegistry& r) {
        return std::make_unique<LockScreenCoverFacade>(r.get<Router>(), r.get<LockScreen>());
    });
    registry.registerLazySingleton<VoiceBarHostFacade>([](ServiceRegistry& r) {
        return std::make_unique<VoiceBarHostFacade>(r.get<Router>(), r.get<CallWatch>(), r.get<VoiceRoomWatch>(),
                                                    r.get<VoiceFurniture>());
    });
    registry.registerLazySingleton<IncomingCallObserver>(
        [](ServiceRegistry& r) { return std::make_unique<IncomingCallObserver>(r.get<CallWatch>(), r.get<Router>()); });
}

void registerShellQmlTypes(ThemeController& theme) {
    // Made on the first call, with that call's theme, and kept from then on. QML does not own a
    // singleton registered this way, so the object has to outlive the engine that uses it.
    static TextMap* texts = new TextMap(kShellTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Shell", 1, 0, "ShellTexts", texts);
    // The message QML reports when a document tries to create one of these types. They are
    // registered so that views can name them, while C++ makes the instances; the two
    // qmlRegisterType entries at the end are the ones QML may create itself.
    const QString made = QStringLiteral("made by the shell");
    qmlRegisterUncreatableType<SuspendedFacade>("Kavru.Shell", 1, 0, "SuspendedFacade", made);
    qmlRegisterUncreatableType<RouterFacade>("Kavru.Shell", 1, 0, "RouterFacade", made);
    qmlRegisterUncreatableType<RoutePageModel>("Kavru.Shell", 1, 0, "RoutePageModel", made);
    qmlRegisterUncreatableType<RoutePlaceholderFacade>("Kavru.Shell", 1, 0, "RoutePlaceholderFacade", made);
    qmlRegisterUncreatableType<ShellFacade>("Kavru.Shell", 1, 0, "ShellFacade", made);
    qmlRegisterUncreatableType<CommandMenuFacade>("Kavru.Shell", 1, 0, "CommandMenuFacade", made);
    qmlRegisterUncreatableType<IncomingCallObserver>("Kavru.Shell", 1, 0, "IncomingCallObserver", made);
    qmlRegisterUncreatableType<VoiceBarHostFacade>("Kavru.Shell", 1, 0, "VoiceBarHostFacade", made);
    qmlRegisterUncreatableType<LockScreenCoverFacade>("Kavru.Shell", 1, 0, "LockScreenCoverFacade", made);
    qmlRegisterUncreatableType<ContentPanes>("Kavru.Shell", 1, 0, "ContentPanes", made);
    qmlRegisterType<ShownInContentPane>("Kavru.Shell", 1, 0, "ShownInContentPane");
    qmlRegisterType<ClockedScroll>("Kavru.Shell", 1, 0, "ClockedScroll");
}

void addShellQmlModule(ServiceRegistry& registry) {
    // Only stores the callback. Registration has to wait for a DesignRuntime, because ShellTexts
    // is built from its theme; the registry passed alongside is not needed.
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Shell"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerShellQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::shell
