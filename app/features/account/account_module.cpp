#include "features/account/account_module.h"

#include "base/registry/service_registry.h"
#include "core/session/auth_state.h"
#include "features/account/account_stage.h"
#include "features/account/account_texts.h"
#include "features/account/device_list_screen.h"
#include "shared/theme/theme_controller.h"

#include <QQmlEngine>

namespace kavru::account {

CreateAccountPrefill prefillOf(const std::any& extra) {
    if (const auto* prefill = std::any_cast<CreateAccountPrefill>(&extra)) return *prefill;
    if (const auto* email = std::any_cast<QString>(&extra)) return CreateAccountPrefill{*email, {}, {}};
    return {};
}

void registerAccount(ServiceRegistry& registry) {
    registry.registerLazySingleton<ServiceDevices>(
        [](ServiceRegistry& r) { return std::make_unique<ServiceDevices>(r.get<DeviceApi>()); });
    registry.registerAlias<MyDevices, ServiceDevices>();
    registry.registerFactory<DeviceListCubit>([](ServiceRegistry& r) {
        return std::make_unique<DeviceListCubit>(r.get<MyDevices>(), r.get<session::AuthSession>());
    });
}

void registerAccountQmlTypes(ThemeController& theme, ThemeModeService* modes) {
    static TextMap* texts = new TextMap(kAccountTexts, theme);
    static AccountStage* stage = new AccountStage(theme, modes);
    qmlRegisterSingletonInstance("Kavru.Account", 1, 0, "AccountTexts", texts);
    qmlRegisterSingletonInstance("Kavru.Account", 1, 0, "AccountStage", stage);
    const QString made = QStringLiteral("made by the account screens' routes");
    qmlRegisterUncreatableType<DeviceListFacade>("Kavru.Account", 1, 0, "DeviceListFacade", made);
}

std::vector<AccountScreen> accountScreens(ThemeController& theme) {
    std::vector<AccountScreen> screens;
    screens.push_back({QStringLiteral("devices"), QStringLiteral("qrc:/qt/qml/Kavru/Account/DeviceListScreen.qml"),
                       [&theme](ServiceRegistry& r, AccountNavigator& navigator, const std::any&) {
                           return std::make_unique<DeviceListFacade>(r.make<DeviceListCubit>(), theme, navigator);
                       }});
    return screens;
}

}  // namespace kavru::account
