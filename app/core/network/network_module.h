#pragma once

#include "core/network/api_client.h"
#include "core/network/ws_manager.h"
#include "core/session/account_suspension_store.h"
#include "core/session/app_update_store.h"
#include "core/session/session_signals.h"
#include "core/settings/language_prefs.h"
#include "core/settings/token_storage.h"

#include <QString>

#include <memory>

namespace kavru {

class ServiceRegistry;

// The session's keychain items as the network layer reads them.
class TokenStorageTokens final : public SessionTokens {
public:
    explicit TokenStorageTokens(TokenStorage& storage) : storage_(storage) {}
    QCoro::Task<std::optional<QString>> getAccessToken() override { return storage_.getAccessToken(); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { return storage_.getRefreshToken(); }
    QCoro::Task<std::optional<QString>> getUserId() override { return storage_.getUserId(); }
    QCoro::Task<> clearTokens() override { return storage_.clearTokens(); }
    QCoro::Task<bool> saveRefreshedTokens(QString accessToken, QString refreshToken, int64_t generation) override {
        return storage_.saveRefreshedTokens(std::move(accessToken), std::move(refreshToken), generation);
    }
    int64_t sessionGeneration() const override { return storage_.sessionGeneration(); }
    const void* storageKey() const override { return &storage_; }

private:
    TokenStorage& storage_;
};

// The registry's makers of the network layer's two long-lived objects.
struct ApiClientModule {
    // The configured client: refusals of a refresh go to SessionSignals, the
    // language is read from EffectiveLanguage at every request, a 426
    // "APP_TOO_OLD" fills the update store and a 403 "ACCOUNT_SUSPENDED" the
    // suspension store.
    static std::shared_ptr<HttpClient> httpClient(std::shared_ptr<SessionTokens> tokens, SessionSignals& sessionSignals,
                                                  EffectiveLanguage& language, AppUpdateStore& updates,
                                                  AccountSuspensionStore& suspensions, QUrl baseUrl);
    // The one realtime socket over the process-wide connectivity monitor; a
    // token it finds refused is renewed through `api`'s shared refresh.
    static std::unique_ptr<WsManager> wsManager(std::shared_ptr<SessionTokens> tokens, QUrl baseUrl, Clock& clock,
                                                std::shared_ptr<ApiClient> api = nullptr);
};

// The network layer's long-lived objects: the session's tokens as the
// clients read them, the HTTP client (named "api"), the one client every API
// class holds, and the realtime socket. `apiBaseUrl` is the service address.
void registerNetwork(ServiceRegistry& registry, QString apiBaseUrl);

// The service's endpoint classes, each by its own type, over the registered
// ApiClient, SessionTokens and Clock (registerNetwork calls it).
void registerEndpoints(ServiceRegistry& registry);

}  // namespace kavru
