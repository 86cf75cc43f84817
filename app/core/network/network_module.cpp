#include "core/network/network_module.h"

#include "base/registry/service_registry.h"
#include "core/network/api_client_module.h"
#include "core/network/connectivity.h"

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
    registry.registerLazySingleton<WsManager>([apiBaseUrl](ServiceRegistry& r) {
        return ApiClientModule::wsManager(r.shared<SessionTokens>(), QUrl(apiBaseUrl), r.get<Clock>());
    });
}

}  // namespace kavru
