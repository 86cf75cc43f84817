/*
 * Tests the real parts wired together: token storage over an in-memory keychain, the language
 * choice, the session signals and the HTTP client. The first test follows one expired session from
 * a 401 through a refused refresh to cleared tokens, with a scripted transport in place of the
 * network. The second checks that the module's builders use the address they are given.
 */
#include "core/constants/app_constants.h"
#include "core/network/network_module.h"
#include "network_support.h"
#include "platform/keychain/memory_keychain_store.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::run;

class FixedSystemLanguages : public SystemLanguages {
public:
    // A region is included on purpose: the request is expected to carry just "tr".
    QStringList preferredLocales() const override { return {QStringLiteral("tr-TR")}; }
    void watch(std::function<void()>) override {}
};

TEST(ApiClientModule, TokenStorageRefusedRefreshAndLanguage) {
    MemoryKeychainStore keychain;
    TokenStorage storage(keychain, [] { return QStringLiteral("http://127.0.0.1:8080"); });
    run(storage.saveTokens(QStringLiteral("old"), QStringLiteral("r1"), QStringLiteral("u1"), 3));
    // Taken after the tokens are saved, so the later comparison measures the refused refresh and
    // not the save.
    const int64_t generation = storage.sessionGeneration();
    auto tokens = std::make_shared<TokenStorageTokens>(storage);
    auto again = std::make_shared<TokenStorageTokens>(storage);
    // Two wrappers around one storage must give the same key, so they can be recognised as the
    // same session.
    EXPECT_EQ(tokens->storageKey(), again->storageKey());

    SessionSignals sessionSignals;
    std::vector<std::optional<QString>> denied;
    sessionSignals.setRefreshDeniedHandler([&](std::optional<QString> code) -> QCoro::Task<> {
        denied.push_back(code);
        co_return;
    });
    LanguageChoiceService choice(keychain);
    FixedSystemLanguages system;
    EffectiveLanguage language(choice, system);
    // Loaded before the first request, because the hook below reads the locale from this object.
    run(language.load());

    auto sent = std::make_shared<std::vector<HttpRequest>>();
    ApiClientHooks hooks;
    // Captures by reference, so language has to outlive the client; declaring it earlier ensures
    // that.
    hooks.language = [&language] { return language.locale(); };
    auto http = buildApiHttpClient(
        tokens, [&](std::optional<QString> code) { return sessionSignals.dispatchRefreshDenied(std::move(code)); },
        hooks, QUrl(QStringLiteral("http://127.0.0.1:8080")),
        std::make_unique<test::FakeTransport>(sent, [](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
            // Both paths answer 401, but just the refresh carries a code. The first 401 makes the
            // client try a refresh, and the second ends the session.
            if (r.path == QLatin1String("/v1/auth/refresh")) {
                co_return test::jsonAnswer(401, Json{{"code", "SESSION_EXPIRED"}});
            }
            co_return test::jsonAnswer(401, Json::object());
        }));
    EXPECT_THROW(run(ApiClient(http).get(QStringLiteral("/v1/users/me"))), HttpFailure);
    EXPECT_EQ(sent->at(0).header("Accept-Language"), QByteArray("tr"));
    EXPECT_EQ(sent->at(0).header("Authorization"), QByteArray("Bearer old"));
    // The second request is the refresh, sent with the stored token r1.
    EXPECT_EQ(sent->at(1).json, (Json{{"refresh_token", "r1"}}));
    // The handler must hear of the refusal once, with the code from the refresh reply.
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0], QStringLiteral("SESSION_EXPIRED"));
    // Clearing the session raises the generation, which marks results of the old one as out of
    // date.
    EXPECT_GT(storage.sessionGeneration(), generation);
    EXPECT_FALSE(run(storage.getAccessToken()));
    EXPECT_FALSE(run(storage.getRefreshToken()));
}

TEST(ApiClientModule, BuildsOverTheGivenBaseAddress) {
    MemoryKeychainStore keychain;
    TokenStorage storage(keychain);
    LanguageChoiceService choice(keychain);
    FixedSystemLanguages system;
    EffectiveLanguage language(choice, system);
    SessionSignals sessionSignals;
    AppUpdateStore updates;
    AccountSuspensionStore suspensions;
    auto tokens = std::make_shared<TokenStorageTokens>(storage);
    // Nothing is sent to this address; the test just builds the objects and reads their state.
    const QUrl base(QStringLiteral("http://127.0.0.1:9"));
    auto http = ApiClientModule::httpClient(tokens, sessionSignals, language, updates, suspensions, base);
    EXPECT_EQ(http->baseUrl(), base);
    auto ws = ApiClientModule::wsManager(tokens, base, Clock::system());
    // Building the manager must not open a connection by itself.
    EXPECT_EQ(ws->state(), WsConnectionState::disconnected);
}

}  // namespace
}  // namespace kavru
