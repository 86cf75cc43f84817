/*
 * Wires the HTTP client and the realtime manager to the application's stores. Callbacks from the
 * client's steps are forwarded to the session signals, the update store and the suspension store.
 */
#include "core/network/api_client_module.h"

namespace kavru {

std::shared_ptr<HttpClient> ApiClientModule::httpClient(std::shared_ptr<SessionTokens> tokens,
                                                        SessionSignals& sessionSignals, EffectiveLanguage& language,
                                                        AppUpdateStore& updates, AccountSuspensionStore& suspensions,
                                                        QUrl baseUrl) {
    ApiClientHooks hooks;
    // The lambdas hold references to language, updates, suspensions and sessionSignals, so these
    // must outlive the client.
    hooks.language = [&language] { return language.locale(); };
    hooks.onTooOld = [&updates](const AppUpdate& update) { updates.tooOld(update); };
    hooks.onSuspended = [&suspensions](const AccountSuspension& suspension) { suspensions.suspend(suspension); };
    // No transport is passed, so buildApiHttpClient creates its default one.
    return buildApiHttpClient(
        std::move(tokens),
        [&sessionSignals](std::optional<QString> code) {
            return sessionSignals.dispatchRefreshDenied(std::move(code));
        },
        std::move(hooks), std::move(baseUrl));
}

std::unique_ptr<WsManager> ApiClientModule::wsManager(std::shared_ptr<SessionTokens> tokens, QUrl baseUrl,
                                                      Clock& clock) {
    WsManager::Options options;
    options.tokens = std::move(tokens);
    options.baseUrl = std::move(baseUrl);
    // Passed as a plain pointer: the caller keeps ownership of the clock, while the tokens are
    // shared.
    options.clock = &clock;
    options.connectivity = ConnectivityMonitor::shared();
    return std::make_unique<WsManager>(std::move(options));
}

}  // namespace kavru
