#include "app/platform_module.h"

#include "app/app_lifecycle.h"
#include "app/self_update.h"
#include "base/registry/service_registry.h"
#include "core/network/ws_manager.h"
#include "core/notification/notification_service.h"
#include "core/storage/app_database.h"
#include "core/storage/storage_paths.h"
#include "platform/notifications/freedesktop_notifications.h"
#include "platform/url/url_opener.h"
#include "platform/keychain/keychain_factory.h"

#include <QDBusConnection>
#include <QDir>

#include <stdexcept>

namespace kavru {

namespace {

class SocketLifecycle final : public LifecycleSocket {
public:
    explicit SocketLifecycle(WsManager& socket) : socket_(socket) {}
    void onAppPaused(int64_t graceMs) override { socket_.onAppPaused(graceMs); }
    void onAppResumed() override { socket_.onAppResumed(); }

private:
    WsManager& socket_;
};

class DatabaseLifecycle final : public LifecycleDatabase {
public:
    explicit DatabaseLifecycle(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<bool> checkpoint() override { return db_.checkpoint(); }
    void notifyMessagesChanged() override { db_.notifyMessagesChanged(); }

private:
    storage::AppDatabase& db_;
};

}  // namespace

PlatformServices systemPlatformServices(std::shared_ptr<WindowManager> window) {
    // The system clock is process-wide and never destroyed.
    return {std::shared_ptr<Clock>(&Clock::system(), [](Clock*) {}), makeKeychainStore(), std::move(window),
            std::make_unique<NoUpdateFramework>()};
}

void registerPlatform(ServiceRegistry& registry, PlatformServices services) {
    if (!services.clock || !services.keychain || !services.window || !services.selfUpdateRunner)
        throw std::invalid_argument("the platform needs a clock, a keychain, a window and an updater");
    registry.registerLazySingleton<Clock>([clock = std::move(services.clock)] { return clock; });
    registry.registerInstance<KeychainStore>(std::move(services.keychain));
    registry.registerLazySingleton<WindowManager>([window = std::move(services.window)] { return window; });

    registry.registerLazySingleton<WindowFocusProbe>(
        [](ServiceRegistry& r) { return std::make_unique<WindowManagerFocusProbe>(r.get<WindowManager>()); });
    registry.registerLazySingleton<WindowFullScreenDisplay>(
        [](ServiceRegistry& r) { return std::make_unique<WindowFullScreenDisplay>(r.get<WindowManager>()); });
    registry.registerAlias<calls::ShareFullScreenDisplay, WindowFullScreenDisplay>();
    registry.registerLazySingleton<LifecycleSocket>(
        [](ServiceRegistry& r) { return std::make_unique<SocketLifecycle>(r.get<WsManager>()); });
    registry.registerLazySingleton<LifecycleDatabase>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseLifecycle>(r.get<storage::AppDatabase>()); });
    registry.registerLazySingleton<AppLifecycleService>([](ServiceRegistry& r) {
        return std::make_unique<AppLifecycleService>(r.get<LifecycleSocket>(), r.get<LifecycleDatabase>(),
                                                     r.get<WindowFocusProbe>(), r.get<WindowManager>(), r.get<Clock>());
    });
    registry.registerAlias<session::LifecycleObservation, AppLifecycleService>();
    registry.registerAlias<notification::WindowFocus, AppLifecycleService>();
    registry.registerAlias<social::WindowStates, AppLifecycleService>();
    registry.registerLazySingleton<notification::WindowRaiser>(
        [](ServiceRegistry& r) { return std::make_unique<WindowManagerRaiser>(r.get<WindowManager>()); });
    auto updater = std::make_shared<std::unique_ptr<SelfUpdateRunner>>(std::move(services.selfUpdateRunner));
    registry.registerLazySingleton<SelfUpdate>(
        [updater] { return std::make_unique<SelfUpdate>(std::move(*updater), std::nullopt); });
    // Links and mail addresses open in the desktop's own programs.
    registry.registerLazySingleton<UrlOpener>([] { return std::make_unique<DesktopUrlOpener>(); });
    registry.registerLazySingleton<shell::ResumeEvents>(
        [](ServiceRegistry& r) { return std::make_unique<WindowResumeEvents>(r.get<WindowManager>()); });
    // The desktop's notification server over the session bus; ids and
    // payloads persist beside the database.
    registry.registerLazySingleton<platform::NotificationFacility>([] {
        platform::FreedesktopOptions options;
        options.stateFile = QDir(storage::sharedStorageRoot()).filePath(QStringLiteral("notifications.json"));
        return std::make_unique<platform::FreedesktopNotifications>(QDBusConnection::sessionBus(), options);
    });
    registry.registerLazySingleton<notification::ShownNotifications>([](ServiceRegistry& r) {
        return std::make_unique<notification::ShownNotifications>(r.get<platform::NotificationFacility>());
    });
}

}  // namespace kavru
