#include "core/network/network_module.h"

#include "base/registry/service_registry.h"
#include "core/session/session_scope.h"
#include "core/network/account_api.h"
#include "core/network/channel_api.h"
#include "core/network/connectivity.h"
#include "core/network/conversation_api.h"
#include "core/network/friend_api.h"
#include "core/network/invite_api.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/user_api.h"

namespace kavru {
namespace {

// An endpoint class over the one client every API class holds.
template <class Api>
void registerApi(ServiceRegistry& registry) {
    registry.registerLazySingleton<Api>(
        [](ServiceRegistry& r) { return std::make_unique<Api>(r.shared<ApiClient>()); });
}

}  // namespace

std::shared_ptr<HttpClient> ApiClientModule::httpClient(std::shared_ptr<SessionTokens> tokens,
                                                        SessionSignals& sessionSignals, EffectiveLanguage& language,
                                                        AppUpdateStore& updates, AccountSuspensionStore& suspensions,
                                                        QUrl baseUrl) {
    ApiClientHooks hooks;
    hooks.language = [&language] { return language.locale(); };
    hooks.onTooOld = [&updates](const AppUpdate& update) { updates.tooOld(update); };
    hooks.onSuspended = [&suspensions](const AccountSuspension& suspension) { suspensions.suspend(suspension); };
    return buildApiHttpClient(
        std::move(tokens),
        [&sessionSignals](std::optional<QString> code) {
            return sessionSignals.dispatchRefreshDenied(std::move(code));
        },
        std::move(hooks), std::move(baseUrl));
}

std::unique_ptr<WsManager> ApiClientModule::wsManager(std::shared_ptr<SessionTokens> tokens, QUrl baseUrl, Clock& clock,
                                                      std::shared_ptr<ApiClient> api) {
    WsManager::Options options;
    options.tokens = std::move(tokens);
    options.baseUrl = std::move(baseUrl);
    options.connectivity = ConnectivityMonitor::shared();
    if (api) {
        options.renewAccess = [api](QString refusedToken, int64_t generation) {
            return api->renewRefusedAccess(std::move(refusedToken), generation);
        };
    }
    return std::make_unique<WsManager>(clock, std::move(options));
}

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
    registerEndpoints(registry);
    // The service's account settings and the network's kind, as the
    // preference services below the network layer ask for them.
    registry.registerAlias<ProfileSettingsApi, UserApi>();
    registry.registerLazySingleton<NetworkStatus>(
        [] { return std::make_unique<NetworkStatus>(ConnectivityMonitor::shared()); });
    registry.registerAlias<UnmeteredNetworkCheck, NetworkStatus>();
    registry.registerLazySingleton<WsManager>([apiBaseUrl](ServiceRegistry& r) {
        return ApiClientModule::wsManager(r.shared<SessionTokens>(), QUrl(apiBaseUrl), r.get<Clock>(),
                                          r.shared<ApiClient>());
    });
    registry.get<session::SessionParts>().add(
        {QStringLiteral("socket"), 10, 30, true, session::sessionHandle<WsManager>(registry)});
    registry.registerLazySingleton<SocketEvents>([] { return std::make_unique<SocketEvents>(); });
}

void registerEndpoints(ServiceRegistry& registry) {
    registerApi<UserApi>(registry);
    registerApi<AuthApi>(registry);
    registerApi<InviteApi>(registry);
    registerApi<ServerInviteApi>(registry);
    registerApi<ConversationApi>(registry);
    registerApi<FriendApi>(registry);
    registerApi<BlockApi>(registry);
    registerApi<ServerApi>(registry);
    registerApi<ChannelApi>(registry);
    registerApi<ChannelCommandsApi>(registry);
    registerApi<ReadPositionApi>(registry);
    registry.registerLazySingleton<KeyApi>(
        [](ServiceRegistry& r) { return std::make_unique<KeyApi>(r.shared<ApiClient>(), r.shared<SessionTokens>()); });
    registry.registerLazySingleton<DeviceApi>([](ServiceRegistry& r) {
        return std::make_unique<DeviceApi>(r.shared<ApiClient>(), r.shared<SessionTokens>(), nullptr, r.get<Clock>());
    });
}

}  // namespace kavru
