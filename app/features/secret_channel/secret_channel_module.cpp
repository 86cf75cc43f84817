#include "features/secret_channel/secret_channel_module.h"

#include "base/registry/service_registry.h"
#include "core/notification/notification_router.h"
#include "core/settings/token_storage.h"
#include "features/secret_channel/secret_channel_adapters.h"
#include "features/secret_channel/secret_channel_texts.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/theme/text_map.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::secret_channel {

namespace {

// The theme views follow, as composition hands it over.
std::function<ThemeController&()>& secretChannelTheme() {
    static std::function<ThemeController&()> theme;
    return theme;
}

}  // namespace

std::unique_ptr<SecretChannelBloc> SecretChannels::open(SecretChannelOpening opening) {
    auto scope = std::make_unique<SecretChannelScope>(db_, sends_, account_, roster_, screen_, std::move(opening));
    return std::make_unique<SecretChannelBloc>(db_, std::move(scope), window_, receipts_, clock_);
}

void registerSecretChannel(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    secretChannelTheme() = std::move(theme);
    addSecretChannelQmlModule(registry);
    registry.registerLazySingleton<ApiSecretRoster>(
        [](ServiceRegistry& r) { return std::make_unique<ApiSecretRoster>(r.get<ServerApi>()); });
    registry.registerLazySingleton<RouterSecretOnScreen>([](ServiceRegistry& r) {
        return std::make_unique<RouterSecretOnScreen>(r.get<notification::NotificationRouter>());
    });
    registry.registerLazySingleton<SecretChannels>([](ServiceRegistry& r) {
        return std::make_unique<SecretChannels>(r.get<storage::AppDatabase>(), r.get<thread::ThreadSends>(),
                                                r.get<TokenStorage>(), r.get<ApiSecretRoster>(),
                                                r.get<RouterSecretOnScreen>(), r.get<social::WindowStates>(),
                                                r.get<ReadReceiptToggleService>(), r.get<Clock>());
    });
}

void registerSecretChannelQmlTypes(ThemeController& theme) {
    static TextMap* texts = new TextMap(kSecretChannelTexts, theme);
    qmlRegisterSingletonInstance("Kavru.SecretChannel", 1, 0, "SecretChannelTexts", texts);
}

void addSecretChannelQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.SecretChannel"), [](DesignRuntime& design, ServiceRegistry&) {
                                        registerSecretChannelQmlTypes(design.theme());
                                    }});
}

}  // namespace kavru::secret_channel
