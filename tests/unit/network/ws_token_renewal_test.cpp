// The realtime socket and the HTTP client's shared refresh: an upgrade the
// service refuses with 401 renews the access token the way every request
// does, and a refused refresh ends the session without further connects.

#include "ws_support.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using S = WsConnectionState;
using test::FakeChannel;
using test::FakeTransport;
using test::jsonAnswer;
using test::run;

// A socket over fake channels whose refused tokens are renewed through a real
// HTTP client over a scripted transport. A refused refresh stops the socket,
// as the session controller does when the session ends.
struct RenewRig {
    ManualClock clock;
    std::shared_ptr<test::FakeTokens> tokens = std::make_shared<test::FakeTokens>();
    std::shared_ptr<test::FakeMonitor> monitor = std::make_shared<test::FakeMonitor>();
    std::shared_ptr<std::vector<HttpRequest>> sent = std::make_shared<std::vector<HttpRequest>>();
    std::shared_ptr<test::Gate> refreshGate = std::make_shared<test::Gate>();
    // The refresh's answer; every refresh hands out "new<n>" / "r<n>".
    int refreshStatus = 200;
    Json refusal = Json{{"code", "DEVICE_REVOKED"}};
    int refreshes = 0;
    std::vector<std::optional<QString>> denied;
    std::vector<std::shared_ptr<FakeChannel>> opened;
    std::vector<QString> tokensUsed;
    std::vector<S> states;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ApiClient> api;
    std::unique_ptr<WsManager> ws;
    std::vector<Subscription> subs;

    explicit RenewRig(bool gated = false) {
        if (!gated) {
            refreshGate->open();
        }
        tokens->access = QStringLiteral("old");
        tokens->refresh = QStringLiteral("r0");
        http = buildApiHttpClient(
            tokens,
            [this](std::optional<QString> code) -> QCoro::Task<> {
                denied.push_back(code);
                co_await ws->stop();
            },
            ApiClientHooks{}, QUrl(QStringLiteral("http://127.0.0.1:8080")),
            std::make_unique<FakeTransport>(sent, [this](const HttpRequest& r) -> QCoro::Task<HttpResponse> {
                if (r.path != QLatin1String("/v1/auth/refresh")) {
                    co_return jsonAnswer(404, Json{{"code", "NOT_FOUND"}});
                }
                ++refreshes;
                co_await refreshGate->wait();
                if (refreshStatus != 200) {
                    co_return jsonAnswer(refreshStatus, refusal);
                }
                const std::string n = std::to_string(refreshes);
                co_return jsonAnswer(200, Json{{"access_token", "new" + n}, {"refresh_token", "r" + n}});
            }));
        api = std::make_shared<ApiClient>(http);
        WsManager::Options o;
        o.tokens = tokens;
        o.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8080"));
        o.random = [] { return 0.0; };
        o.connectivity = monitor;
        o.opener = [this](const QUrl& url, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
            auto ch = std::make_shared<FakeChannel>();
            opened.push_back(ch);
            tokensUsed.push_back(QUrlQuery(url).queryItemValue(QStringLiteral("token")));
            return ch;
        };
        auto apiForRenewal = api;
        o.renewAccess = [apiForRenewal](QString refused, int64_t generation) {
            return apiForRenewal->renewRefusedAccess(std::move(refused), generation);
        };
        ws = std::make_unique<WsManager>(clock, std::move(o));
        subs.push_back(ws->stateChanges().listen([this](S s) { states.push_back(s); }));
    }

    FakeChannel& last() { return *opened.back(); }
    void settle() { test::drainEvents(); }
    void refuseLast(int status) {
        last().refuse(status);
        settle();
    }
    std::vector<S> takeStates() {
        settle();
        auto out = states;
        states.clear();
        return out;
    }
};

TEST(WsTokenRenewal, ARefusedUpgradeRefreshesOnceAndReconnectsWithTheNewToken) {
    RenewRig rig(/*gated=*/true);
    run(rig.ws->start());
    ASSERT_EQ(rig.tokensUsed, (std::vector<QString>{QStringLiteral("old")}));
    rig.takeStates();
    rig.refuseLast(401);
    EXPECT_EQ(rig.refreshes, 1);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    // While the refresh is out nothing connects with the refused token: not
    // a network change, not a resume, not a timer.
    rig.monitor->changes().add({NetworkKind::ethernet});
    rig.ws->onAppPaused();
    rig.ws->onAppResumed();
    rig.clock.advance(120000);
    rig.settle();
    EXPECT_EQ(rig.opened.size(), 1u);

    rig.refreshGate->open();
    rig.settle();
    EXPECT_EQ(rig.refreshes, 1);
    EXPECT_EQ(rig.tokensUsed, (std::vector<QString>{QStringLiteral("old"), QStringLiteral("new1")}));
    EXPECT_EQ(*rig.tokens->access, QStringLiteral("new1"));
    EXPECT_EQ(*rig.tokens->refresh, QStringLiteral("r1"));
    rig.last().upgrade();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting, S::connected}));
    EXPECT_TRUE(rig.denied.empty());
    EXPECT_EQ(rig.sent->size(), 1u);
}

TEST(WsTokenRenewal, ATokenAnotherCallerAlreadyRenewedIsUsedWithoutARefresh) {
    RenewRig rig;
    run(rig.ws->start());
    // An HTTP request refreshed while the upgrade was out.
    rig.tokens->access = QStringLiteral("fresher");
    rig.refuseLast(401);
    EXPECT_EQ(rig.refreshes, 0);
    EXPECT_EQ(rig.tokensUsed, (std::vector<QString>{QStringLiteral("old"), QStringLiteral("fresher")}));
}

TEST(WsTokenRenewal, ARefusedRefreshEndsTheSessionOnceAndNothingConnectsAgain) {
    for (const char* code : {"DEVICE_REVOKED", "SESSION_EXPIRED"}) {
        SCOPED_TRACE(code);
        RenewRig rig;
        rig.refreshStatus = 401;
        rig.refusal = Json{{"code", code}};
        run(rig.ws->start());
        rig.refuseLast(401);
        EXPECT_EQ(rig.refreshes, 1);
        ASSERT_EQ(rig.denied.size(), 1u);
        EXPECT_EQ(rig.denied[0], QString::fromUtf8(code));
        EXPECT_FALSE(rig.tokens->access);
        EXPECT_FALSE(rig.tokens->refresh);
        EXPECT_FALSE(rig.ws->isStarted());
        EXPECT_EQ(rig.ws->state(), S::disconnected);
        // An hour later: no connect, no second refresh, no second notice.
        for (int i = 0; i < 60; ++i) {
            rig.clock.advance(60000);
        }
        rig.monitor->changes().add({NetworkKind::wifi});
        rig.settle();
        EXPECT_EQ(rig.opened.size(), 1u);
        EXPECT_EQ(rig.refreshes, 1);
        EXPECT_EQ(rig.denied.size(), 1u);
    }
}

TEST(WsTokenRenewal, RefusalsThatKeepComingArePacedByTheBackoff) {
    struct Row {
        const char* what;
        int refreshStatus;  // 200: every new token is refused too; 503: no refresh answers
    };
    for (const Row& row : {Row{"renewed tokens refused", 200}, Row{"refresh unanswered", 503}}) {
        SCOPED_TRACE(row.what);
        RenewRig rig;
        rig.refreshStatus = row.refreshStatus;
        rig.refusal = Json{{"code", "UNAVAILABLE"}};
        run(rig.ws->start());
        rig.refuseLast(401);
        if (row.refreshStatus == 200) {
            // One attempt at once with the renewed token; its refusal waits.
            ASSERT_EQ(rig.opened.size(), 2u);
            rig.refuseLast(401);
        }
        const std::size_t afterFirst = rig.opened.size();
        EXPECT_EQ(afterFirst, row.refreshStatus == 200 ? 2u : 1u);
        int64_t previous = 0;
        for (int i = 0; i < 8; ++i) {
            const std::size_t before = rig.opened.size();
            const int64_t wait = rig.clock.msUntilNextTimer();
            EXPECT_GE(wait, 600) << i;
            EXPECT_GE(wait, previous) << i;
            previous = wait;
            rig.clock.advance(wait - 1);
            rig.settle();
            EXPECT_EQ(rig.opened.size(), before) << "connected before its wait, refusal " << i;
            rig.clock.advance(1);
            rig.settle();
            ASSERT_EQ(rig.opened.size(), before + 1) << i;
            rig.refuseLast(401);
            EXPECT_EQ(rig.opened.size(), before + 1) << "connected again without waiting, refusal " << i;
        }
        EXPECT_EQ(previous, 30000);
        // Never more than one refresh per refusal.
        EXPECT_EQ(rig.opened.size(), afterFirst + 8);
        EXPECT_LE(rig.refreshes, int(rig.opened.size()));
        EXPECT_TRUE(rig.denied.empty());
        EXPECT_TRUE(rig.ws->isStarted());
    }
}

TEST(WsTokenRenewal, AStopDuringTheRefreshLeavesTheNextStartFree) {
    RenewRig rig(/*gated=*/true);
    run(rig.ws->start());
    rig.refuseLast(401);
    run(rig.ws->stop());
    // The next session's token, stored while the old refresh is still out.
    rig.tokens->access = QStringLiteral("next");
    run(rig.ws->start());
    rig.settle();
    EXPECT_EQ(rig.tokensUsed, (std::vector<QString>{QStringLiteral("old"), QStringLiteral("next")}));
    rig.last().upgrade();
    rig.settle();
    rig.refreshGate->open();
    rig.settle();
    // The old refresh's end neither reconnects nor disturbs the new socket.
    EXPECT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.ws->state(), S::connected);
}

TEST(WsTokenRenewal, OtherRefusalsDoNotRefresh) {
    for (int status : {403, 404, 426, 429, 500}) {
        SCOPED_TRACE(status);
        RenewRig rig;
        run(rig.ws->start());
        rig.refuseLast(status);
        EXPECT_EQ(rig.refreshes, 0);
        EXPECT_EQ(rig.opened.size(), 1u);
    }
}

}  // namespace
}  // namespace kavru
