/*
 * Checks how the API client dresses requests, recovers from expired tokens and reports account
 * problems, and how the HTTP client builds URLs. A scripted transport answers in place of a server
 * and records what was sent, while a fake token store counts saves and clears. A 401 normally
 * leads to one refresh and a replay marked auth_retried. The session generation ties an answer to
 * the session that asked, so tests move it while a request is out. Tests that hold the refresh at
 * a gate must drain events before opening it.
 */
#include "network_support.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using test::jsonAnswer;
using test::run;
using test::ScriptedApi;

// Sets neither headers nor options, so whatever the test finds on the sent request was added by
// the client.
HttpRequest req(const char* method, const char* path) {
    HttpRequest r;
    r.method = method;
    r.path = QString::fromUtf8(path);
    return r;
}

TEST(ApiClientHeaders, BearerAndHeadersByPath) {
    struct Row {
        const char* path;
        bool bearer;
    };
    // Three auth paths go out without a bearer; login and the password paths carry one.
    // "/v1/auth/registerx" shows that the path is compared whole and not by prefix.
    const std::vector<Row> rows = {
        {"/v1/auth/register", false}, {"/v1/auth/verify", false},         {"/v1/auth/refresh", false},
        {"/v1/auth/login", true},     {"/v1/auth/password/forgot", true}, {"/v1/auth/password/reset", true},
        {"/v1/users/me", true},       {"/v1/auth/registerx", true},
    };
    ScriptedApi s(test::answerAll(200, Json::object()), [] { return QStringLiteral("tr"); });
    s.tokens->access = QStringLiteral("tok-1");
    for (const auto& row : rows) {
        run(s.api->send(req("POST", row.path)));
        const HttpRequest& sent = s.sent->back();
        EXPECT_EQ(sent.header("Authorization").has_value(), row.bearer) << row.path;
        if (row.bearer) {
            EXPECT_EQ(*sent.header("Authorization"), QByteArray("Bearer tok-1"));
            // The option keeps the bare token beside the header. On the paths without a bearer the
            // key is absent altogether, which differs from a null value.
            EXPECT_EQ(sent.options.value("sent_access_token", Json()), "tok-1");
        } else {
            EXPECT_FALSE(sent.options.contains("sent_access_token")) << row.path;
        }
        EXPECT_EQ(sent.header("Accept-Language"), QByteArray("tr"));
        EXPECT_EQ(sent.header("X-Kavru-App-Version"), QByteArray("1.0.9"));
        EXPECT_EQ(sent.header("X-Kavru-Platform"), QByteArray("macos"));
        EXPECT_EQ(sent.options.value("session_generation", Json()), 0);
    }
}

TEST(ApiClientHeaders, NoTokenNoLanguage) {
    ScriptedApi s(test::answerAll(200, Json::object()));
    run(s.api->get(QStringLiteral("/v1/friends")));
    const HttpRequest& sent = s.sent->back();
    EXPECT_FALSE(sent.header("Authorization"));
    // On an ordinary path with no token stored, the key is present but null. That records that the
    // client looked for a token and found none.
    EXPECT_TRUE(sent.options.contains("sent_access_token") && sent.options.at("sent_access_token").is_null());
    // No language callback was given to this client, so the header falls back to English.
    EXPECT_EQ(sent.header("Accept-Language"), QByteArray("en"));
}

TEST(ApiClientHeaders, TokenThatIsNoHeaderValueIsNotSent) {
    ScriptedApi s(test::answerAll(200, Json::object()));
    // A line break inside the value would end the header and begin another one. The request still
    // goes out, but without an Authorization header.
    s.tokens->access = QStringLiteral("tok\r\nX-Evil: 1");
    run(s.api->get(QStringLiteral("/v1/friends")));
    EXPECT_FALSE(s.sent->back().header("Authorization"));
}

// Answers 401 to every request whose bearer is not the current token, and the
// refresh with a new pair once the gate opens.
struct RefreshScript {
    // Holds the refresh answer back until the test opens it, which gives the test a moment when
    // the refresh is known to be under way.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    int refreshes = 0;
    // Status and body of the refresh answer. Tests set these before opening the gate to play a
    // refusal.
    int refreshStatus = 200;
    Json refreshBody = Json{{"access_token", "new"}, {"refresh_token", "r2"}};
    // The token that ordinary requests must carry; it matches the access token in the default
    // refresh body, so a replay after a successful refresh gets 200.
    QString valid = QStringLiteral("new");

    // The returned handler captures this, so the script has to outlive the client using it. The
    // tests declare it before ScriptedApi, which is therefore destroyed first.
    test::FakeTransport::Handler handler() {
        return [this](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
            if (r.path == QLatin1String("/v1/auth/refresh")) {
                // Counted before the wait, so a test can see that a refresh has begun while its
                // answer is still held back.
                ++refreshes;
                co_await gate->wait();
                co_return jsonAnswer(refreshStatus, refreshBody);
            }
            if (r.header("Authorization") == QByteArray("Bearer " + valid.toUtf8())) {
                co_return jsonAnswer(200, Json{{"ok", true}});
            }
            co_return jsonAnswer(401, Json{{"code", "TOKEN_EXPIRED"}});
        };
    }
};

TEST(ApiClientRefresh, ConcurrentUnauthorizedShareOneRefresh) {
    RefreshScript script;
    ScriptedApi s(script.handler());
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    // All three requests leave with the token "old" and are answered 401. They are started before
    // one is awaited, so that they overlap.
    auto a = s.api->get(QStringLiteral("/v1/a"));
    auto b = s.api->get(QStringLiteral("/v1/b"));
    auto c = s.api->get(QStringLiteral("/v1/c"));
    // Lets the three 401 answers arrive while the gate is still closed. Without this the refresh
    // might finish before the others had joined it, and sharing would not be tested.
    test::drainEvents();
    script.gate->open();
    EXPECT_EQ(run(std::move(a)).status, 200);
    EXPECT_EQ(run(std::move(b)).status, 200);
    EXPECT_EQ(run(std::move(c)).status, 200);
    EXPECT_EQ(script.refreshes, 1);
    int replays = 0;
    for (const auto& r : *s.sent) {
        // The mark separates replays from first attempts. Three replays with the new bearer,
        // against a single refresh, show that the waiting requests all used its result.
        if (r.options.value("auth_retried", false) == true) {
            ++replays;
            EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer new"));
        }
    }
    EXPECT_EQ(replays, 3);
    // Both halves of the pair are stored. Keeping the old refresh token would leave the next
    // refresh with "r1" instead of "r2".
    EXPECT_EQ(*s.tokens->access, QStringLiteral("new"));
    EXPECT_EQ(*s.tokens->refresh, QStringLiteral("r2"));
}

TEST(ApiClientRefresh, StoredNewerTokenIsUsedWithoutRefresh) {
    // The handler needs the token store, which exists only once ScriptedApi is built. It captures
    // this empty pointer by reference, and the pointer is filled before the first request is sent.
    std::shared_ptr<test::FakeTokens> tokens;
    int calls = 0;
    ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        if (++calls == 1) {
            // Another request's refresh stored a new token while this one was out.
            tokens->access = QStringLiteral("fresh");
            co_return jsonAnswer(401, Json::object());
        }
        co_return jsonAnswer(200, Json::object());
    });
    tokens = s.tokens;
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    EXPECT_EQ(run(s.api->get(QStringLiteral("/v1/c"))).status, 200);
    // Just the first attempt and its replay. A refresh would have been a third request and would
    // have raised the save count, which stays 0.
    ASSERT_EQ(s.sent->size(), 2u);
    EXPECT_EQ(s.sent->at(1).header("Authorization"), QByteArray("Bearer fresh"));
    EXPECT_EQ(s.tokens->saves, 0);
}

TEST(ApiClientRefresh, ReplayedUnauthorizedReachesCaller) {
    int refreshes = 0;
    // The refresh succeeds but ordinary requests keep getting 401, so the new token does not help
    // and the client has to stop after one replay.
    ScriptedApi s([&](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
        if (r.path == QLatin1String("/v1/auth/refresh")) {
            ++refreshes;
            co_return jsonAnswer(200, Json{{"access_token", "new"}, {"refresh_token", "r2"}});
        }
        co_return jsonAnswer(401, Json{{"code", "STILL_NO"}});
    });
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    try {
        run(s.api->get(QStringLiteral("/v1/a")));
        FAIL() << "expected a failure";
    } catch (const HttpFailure& f) {
        ASSERT_TRUE(f.error());
        EXPECT_EQ(f.error()->status(), 401);
        EXPECT_EQ(f.error()->code(), QStringLiteral("STILL_NO"));
        // The failure carries the replayed request, not the first attempt, and the code is the one
        // the server gave to that replay.
        EXPECT_EQ(f.request().options.value("auth_retried", false), true);
    }
    EXPECT_EQ(refreshes, 1);
    // First attempt, refresh and replay. A fourth request would mean that the second 401 had
    // started another round.
    EXPECT_EQ(s.sent->size(), 3u);
}

TEST(ApiClientRefresh, PublicPathsAreNeverReplayed) {
    for (const char* path : {"/v1/auth/register", "/v1/auth/verify"}) {
        ScriptedApi s(test::answerAll(401, Json{{"code", "NO"}}));
        s.tokens->access = QStringLiteral("old");
        // A refresh token is at hand, so the single request is owed to the path and not to a
        // missing token.
        s.tokens->refresh = QStringLiteral("r1");
        EXPECT_THROW(run(s.api->post(QString::fromUtf8(path), Json::object())), HttpFailure);
        EXPECT_EQ(s.sent->size(), 1u) << path;
    }
}

TEST(ApiClientRefresh, LoginWithoutRefreshTokenFailsWithItsOwn401) {
    // No refresh token is set, so there is nothing to refresh with. The caller must see the code
    // of the login answer itself, not an error about the failed recovery.
    ScriptedApi s(test::answerAll(401, Json{{"code", "BAD_PASSWORD"}}));
    s.tokens->access = QStringLiteral("old");
    try {
        run(s.api->post(QStringLiteral("/v1/auth/login"), Json::object()));
        FAIL();
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.error()->code(), QStringLiteral("BAD_PASSWORD"));
    }
    EXPECT_EQ(s.sent->size(), 1u);
    EXPECT_EQ(s.sent->at(0).header("Authorization"), QByteArray("Bearer old"));
}

TEST(ApiClientRefresh, RefusedRefreshClearsAndReportsOnce) {
    RefreshScript script;
    // Both requests wait on the same refresh, and this time the server refuses it.
    script.refreshStatus = 401;
    script.refreshBody = Json{{"code", "DEVICE_REVOKED"}};
    ScriptedApi s(script.handler());
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    auto a = s.api->get(QStringLiteral("/v1/a"));
    auto b = s.api->get(QStringLiteral("/v1/b"));
    test::drainEvents();
    script.gate->open();
    // The tasks are reached through pointers because awaiting moves them, and both have to be
    // checked.
    for (auto* t : {&a, &b}) {
        try {
            run(std::move(*t));
            FAIL();
        } catch (const HttpFailure& f) {
            EXPECT_EQ(f.error()->status(), 401);
            // Each caller gets the 401 of its own request. The refused refresh is reported through
            // the denied signal instead.
            EXPECT_NE(f.request().path, QStringLiteral("/v1/auth/refresh"));
        }
    }
    EXPECT_EQ(script.refreshes, 1);
    // Two requests failed, yet the tokens are cleared once and the denial is reported once, with
    // the code from the refresh answer.
    EXPECT_EQ(s.tokens->clears, 1);
    ASSERT_EQ(s.denied.size(), 1u);
    EXPECT_EQ(s.denied[0], QStringLiteral("DEVICE_REVOKED"));
}

TEST(ApiClientRefresh, RefusalOfAnOlderGenerationWritesAndReportsNothing) {
    RefreshScript script;
    script.refreshStatus = 401;
    script.refreshBody = Json{{"code", "SESSION_EXPIRED"}};
    ScriptedApi s(script.handler());
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    auto a = s.api->get(QStringLiteral("/v1/a"));
    test::drainEvents();
    // Makes sure the refresh is already out under the old generation. If it had not started,
    // moving the generation would test something else.
    ASSERT_EQ(script.refreshes, 1);
    s.tokens->generation = 5;  // signed out and in again meanwhile
    script.gate->open();
    EXPECT_THROW(run(std::move(a)), HttpFailure);
    // The refusal belongs to the earlier session. Clearing here would remove the tokens of the
    // session that has replaced it, so neither a clear nor a denial may follow.
    EXPECT_EQ(s.tokens->clears, 0);
    EXPECT_TRUE(s.denied.empty());
}

TEST(ApiClientRefresh, AnswerAfterGenerationMovedWritesNoTokens) {
    RefreshScript script;
    ScriptedApi s(script.handler());
    s.tokens->access = QStringLiteral("old");
    s.tokens->refresh = QStringLiteral("r1");
    auto a = s.api->get(QStringLiteral("/v1/a"));
    test::drainEvents();
    // The generation moves while a successful refresh is waiting. Its answer carries valid new
    // tokens, but for a session that is no longer current.
    s.tokens->generation = 1;
    script.gate->open();
    EXPECT_THROW(run(std::move(a)), HttpFailure);
    // Nothing was written: the stored token is still the one from before, and the waiting request
    // fails instead of being replayed.
    EXPECT_EQ(s.tokens->saves, 0);
    EXPECT_EQ(*s.tokens->access, QStringLiteral("old"));
}

TEST(ApiClientRefresh, RefreshSessionRunsTheSharedRefresh) {
    RefreshScript script;
    // Opened in advance because nothing here needs to overlap; refreshSession() can then run
    // straight through.
    script.gate->open();
    ScriptedApi s(script.handler());
    s.tokens->refresh = QStringLiteral("r1");
    EXPECT_TRUE(run(s.api->refreshSession()));
    EXPECT_EQ(s.sent->back().json, (Json{{"refresh_token", "r1"}}));
    // The refresh token travels in the JSON body, and the refresh request carries no bearer.
    EXPECT_FALSE(s.sent->back().header("Authorization"));
    s.tokens->refresh.reset();
    // Having no refresh token is an ordinary outcome and gives false. A client built without a
    // token store, as below, throws instead.
    EXPECT_FALSE(run(s.api->refreshSession()));
    ApiClient bare(std::make_shared<HttpClient>(QUrl(), nullptr));
    EXPECT_THROW(run(bare.refreshSession()), StateError);
}

TEST(ApiClientSignals, TooOldAndSuspended) {
    struct Row {
        const char* path;
        int status;
        const char* code;
        // The session generation that the store has when the answer arrives. The request itself
        // leaves under generation 0, so 1 stands for a session change in between.
        int64_t generationAtAnswer;
        size_t tooOld;
        size_t suspended;
    };
    // A signal needs both status and code: 426 with "OTHER" and 403 with "FORBIDDEN" stay silent.
    // The version signal is raised for login too, but the suspension signal is not, and a changed
    // generation also suppresses it.
    const std::vector<Row> rows = {
        {"/v1/users/me", 426, "APP_TOO_OLD", 0, 1, 0},
        {"/v1/auth/login", 426, "APP_TOO_OLD", 0, 1, 0},
        {"/v1/users/me", 426, "OTHER", 0, 0, 0},
        {"/v1/users/me", 403, "ACCOUNT_SUSPENDED", 0, 0, 1},
        {"/v1/auth/login", 403, "ACCOUNT_SUSPENDED", 0, 0, 0},
        {"/v1/users/me", 403, "ACCOUNT_SUSPENDED", 1, 0, 0},
        {"/v1/users/me", 403, "FORBIDDEN", 0, 0, 0},
    };
    for (const auto& row : rows) {
        std::shared_ptr<test::FakeTokens> tokens;
        ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
            // Moving the generation inside the handler puts the change between sending and
            // answering, which is the moment the signal check depends on.
            tokens->generation = row.generationAtAnswer;
            co_return jsonAnswer(row.status, Json{{"code", row.code},
                                                  {"details", {{"minimum_app_version", "2.0.0"}, {"reason", "spam"}}}});
        });
        tokens = s.tokens;
        EXPECT_THROW(run(s.api->get(QString::fromUtf8(row.path))), HttpFailure);
        EXPECT_EQ(s.tooOld.size(), row.tooOld) << row.path << row.code;
        EXPECT_EQ(s.suspended.size(), row.suspended) << row.path << row.code;
        if (!s.tooOld.empty()) {
            // Version and reason are read from the details object of the error body, not from its
            // top level.
            EXPECT_EQ(s.tooOld[0].minimumAppVersion, QStringLiteral("2.0.0"));
        }
        if (!s.suspended.empty()) {
            EXPECT_EQ(s.suspended[0].reason, QStringLiteral("spam"));
        }
    }
}

TEST(ApiClientSignals, TransportFailureCarriesAnApiException) {
    ScriptedApi s([](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
        // Stands for a request that got no response at all, hence the empty optional in its place.
        throw HttpFailure(r, std::nullopt, HttpFailureKind::connection, QStringLiteral("Connection failed"));
        // Not reached, but the co_return makes this lambda a coroutine. Without it the exception
        // would leave the call itself instead of being raised when the task is awaited.
        co_return HttpResponse{};
    });
    try {
        run(s.api->get(QStringLiteral("/v1/a")));
        FAIL();
    } catch (const HttpFailure& f) {
        ASSERT_TRUE(f.error());
        // There is an error object but no status, because no answer came. Callers have to check
        // for the status before using it.
        EXPECT_FALSE(f.error()->status());
        EXPECT_EQ(f.error()->message(), QStringLiteral("Connection failed"));
    }
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

TEST(HttpClientUrls, PathsStayEncodedAndQueriesAreEncoded) {
    // No transport is needed, since urlFor builds the address without sending anything.
    HttpClient client(QUrl(QStringLiteral("https://api.example.com:8443")), nullptr);
    HttpRequest r;
    // The path arrives already encoded. Decoding "%2F" would split the user id into two segments,
    // and encoding it again would give "%252F"; both would address something else.
    r.path = QStringLiteral("/v1/users/a%2Fb%3F%20c/x");
    // Query values arrive raw and contain characters with a meaning of their own in a query. "+"
    // becomes "%2B", since many servers read a bare plus as a space, and "&" becomes "%26" so that
    // it does not start a new parameter.
    r.query = {{QStringLiteral("after"), QStringLiteral("a+b/c=d&e f")},
               {QStringLiteral("limit"), QStringLiteral("500")}};
    EXPECT_EQ(
        client.urlFor(r).toString(QUrl::FullyEncoded),
        QStringLiteral("https://api.example.com:8443/v1/users/a%2Fb%3F%20c/x?after=a%2Bb%2Fc%3Dd%26e%20f&limit=500"));
}

}  // namespace
}  // namespace kavru
