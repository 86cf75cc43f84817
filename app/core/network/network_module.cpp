#include "core/network/network_module.h"

#include "base/registry/service_registry.h"
#include "core/network/api_client_module.h"
#include "core/network/connectivity.h"
#include "core/network/user_api.h"

namespace kavru {

void registerNetwork(ServiceRegistry& registry, QString apiBaseUrl) {
    registry.registerLazySingleton<SessionTokens>(
        [](ServiceRegistry& r) { return std::make_shared<TokenStorageTokens>(r.get<TokenStorage>()); });
    registry.registerLazySingleton<HttpClient>(
        [apiBaseUrl](ServiceRegistry& r) {
            return ApiClientModule::httpClient(r.shared<SessionTokens>(), r.get<SessionSignals>(),
                                               r.get<EffectiveLanguage>(), r.get<AppUpdateStore>(),
                                               r.get<AccountSuspensionStore>(), QUrl(apiBaseUrl));
        },
        "api");
    registry.registerLazySingleton<ApiClient>(
        [](ServiceRegistry& r) { return std::make_shared<ApiClient>(r.shared<HttpClient>("api")); });
    // The service's account settings and the network's kind, as the
    // preference services below the network layer ask for them.
    registry.registerLazySingleton<UserApi>(
        [](ServiceRegistry& r) { return std::make_unique<UserApi>(r.shared<ApiClient>()); });
    registry.registerAlias<ProfileSettingsApi, UserApi>();
    registry.registerLazySingleton<NetworkStatus>(
        [] { return std::make_unique<NetworkStatus>(ConnectivityMonitor::shared()); });
    registry.registerAlias<UnmeteredNetworkCheck, NetworkStatus>();
    registry.registerLazySingleton<WsManager>([apiBaseUrl](ServiceRegistry& r) {
        return ApiClientModule::wsManager(r.shared<SessionTokens>(), QUrl(apiBaseUrl), r.get<Clock>());
    });
}

}  // namespace kavru
