// The session controller over fake signed-in services, an in-memory
// keychain, scripted service answers and the manual clock.

#include "../network/network_support.h"
#include "auth_fakes.h"
#include "core/auth/auth_bloc.h"
#include "core/network/account_api.h"
#include "core/network/invite_api.h"
#include "core/network/user_api.h"
#include "core/session/session_signals.h"
#include "core/settings/token_storage.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

using session::Authenticated;
using session::SignedOut;

// Compared as one string with the call log, so the order is part of the test: the socket starts
// before the router and channels, and the prekeys come last. A step added to the start has to be
// added here too.
const QString kStartSteps = QStringLiteral(
    "start lifecycle, start socket, start router, start channels, start outbox, start friends, start presence, "
    "start unread, start own presence, start uploads, start notifications, start ring, prekeys");
// Not the start order backwards: the ring stops right after the lifecycle, and the socket goes
// after the router and channels. Stopping notifications is left out because a sign-out clears the
// push token at that point, while a refused refresh and an overtaken start do stop them.
const QString kStopSteps = QStringLiteral(
    "stop lifecycle, stop ring, stop router, stop channels, stop socket, stop outbox, stop uploads, stop friends, "
    "stop presence, stop unread, stop own presence");

// Makes states easy to compare: "in u1/7 signing out" while a sign-out runs, "out DEVICE_REVOKED
// -" with a reason but no email. A dash stands for an absent value.
QString describe(const session::AuthState& state) {
    if (std::holds_alternative<session::AuthInitial>(state)) return QStringLiteral("initial");
    if (const auto* in = std::get_if<Authenticated>(&state))
        return QStringLiteral("in %1/%2%3").arg(in->userId).arg(in->deviceId).arg(in->signingOut ? " signing out" : "");
    // Reached when the state is neither of the two above. std::get throws if it is not SignedOut
    // either, so a new kind of state needs its own branch.
    const auto& out = std::get<SignedOut>(state);
    return QStringLiteral("out %1 %2").arg(out.reason.value_or("-"), out.ownerEmail.value_or("-"));
}

// The fakes write to one shared log, so the order of steps across services can be checked, and one
// shared script can hold or fail a step by its name. The controller is declared after what it is
// built from and is therefore destroyed before it.
class AuthBlocTest : public LoopTest {
protected:
    using Answer = std::function<QCoro::Task<HttpResponse>(const HttpRequest&)>;

    CallLog log;
    // A closed door stops a step halfway, and a name in failing makes it throw. Both use the names
    // that appear in the log, such as "stop router".
    Script script;
    MemoryKeychainStore store;
    // Lies over the keychain above. The tokens of the scripted API are a separate object, so a
    // test that wants a refresh sets api.tokens->refresh as well as calling storeSession().
    TokenStorage tokens{store, [] { return QStringLiteral("http://127.0.0.1:8080"); }};
    // Answers by "METHOD path"; anything else is a coded 404.
    std::map<QString, Answer> answers;
    ScriptedApi api{[this](const HttpRequest& request) { return answer(request); }};
    // The client belongs to api, hence the empty deleter. The request classes share this one
    // pointer.
    std::shared_ptr<ApiClient> client{api.api.get(), [](ApiClient*) {}};
    AuthApi authApi{client};
    InviteApi inviteApi{client};
    UserApi userApi{client};
    DeviceApi deviceApi{client, api.tokens, nullptr, clock};

    FakeLifecycle lifecycle{log};
    FakeService socket{QStringLiteral("socket"), log, script};
    FakeService router{QStringLiteral("router"), log, script};
    FakeService channels{QStringLiteral("channels"), log, script};
    FakeService outbox{QStringLiteral("outbox"), log, script};
    FakeService uploads{QStringLiteral("uploads"), log, script};
    FakeService friends{QStringLiteral("friends"), log, script};
    FakeService presence{QStringLiteral("presence"), log, script};
    FakeService unread{QStringLiteral("unread"), log, script};
    FakeService ownPresence{QStringLiteral("own presence"), log, script};
    session::SessionParts parts = sessionPartsOver({{"socket", &socket},
                                                    {"router", &router},
                                                    {"channels", &channels},
                                                    {"outbox", &outbox},
                                                    {"uploads", &uploads},
                                                    {"friends", &friends},
                                                    {"presence", &presence},
                                                    {"unread", &unread},
                                                    {"own presence", &ownPresence}});
    FakeNotifications notifications{log, script};
    FakeRing ring{log, script};
    FakePrekeys prekeys{log, script};
    // The erase takes the stored copies of both held links with it. The tests of links around a
    // sign-out rest on this.
    FakeEraser eraser{log, script, [this]() -> QCoro::Task<> {
                          co_await tokens.setPendingInviteToken(std::nullopt);
                          co_await tokens.setPendingAddLink(std::nullopt);
                      }};
    FakeNavigator navigator{log};
    PendingInvite invite{navigator};
    PendingAddLink addLink{navigator};
    SessionSignals refreshSignals;
    // Gets one line for each timed run, such as a restore or a sign-out, with the time of its
    // steps.
    QStringList clockLines;
    std::vector<QString> states;
    std::unique_ptr<auth::AuthBloc> bloc;
    Subscription watching;

    // Profile and revoke succeed unless a test says otherwise. The refresh has no entry and so
    // gets the 404, which makes a restore fall back to the stored tokens.
    void SetUp() override {
        answers[QStringLiteral("GET /v1/users/me")] = [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
            co_return jsonAnswer(200, Json{{"user_id", "u1"}, {"username", "ada"}});
        };
        answers[QStringLiteral("DELETE /v1/devices/7")] = [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
            co_return jsonAnswer(200, Json::object());
        };
        make();
    }

    // Builds a fresh controller over the same keychain, log and held links. That is half of a
    // restart; a test that wants the other half also calls forget() on the links.
    void make() {
        // The subscription and the old controller go before the new one is built, so that two
        // controllers never listen to the same signals.
        watching.cancel();
        bloc.reset();
        bloc = std::make_unique<auth::AuthBloc>(
            auth::AuthRequests{authApi, inviteApi, userApi, deviceApi}, tokens, invite, addLink, refreshSignals, eraser,
            lifecycle, parts, notifications, ring, prekeys, clock, [this](const QString& line) { clockLines << line; });
        states.clear();
        // Listening begins after construction, so the list holds changes and not the initial
        // state.
        watching = bloc->states().listen([this](const session::AuthState& s) { states.push_back(describe(s)); });
    }

    QCoro::Task<HttpResponse> answer(const HttpRequest& request) {
        const QString key = QString::fromLatin1(request.method) + u' ' + request.path;
        if (auto it = answers.find(key); it != answers.end()) {
            // A copy, because the handler is a coroutine that may be waiting while a test replaces
            // its entry. What a lambda captured lives in the lambda object, which must last until
            // the coroutine ends.
            Answer handler = it->second;
            co_return co_await handler(request);
        }
        co_return jsonAnswer(404, Json{{"code", "NOT_FOUND"}, {"message", "no such thing"}});
    }

    std::vector<QString> requests() const {
        std::vector<QString> out;
        for (const HttpRequest& r : *api.sent) out.push_back(QString::fromLatin1(r.method) + u' ' + r.path);
        return out;
    }

    // The owner marker carries the email that a refused refresh during a restore puts into the
    // signed-out state.
    void storeSession() {
        runTask(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"), 7));
        runTask(tokens.saveOwnerMarker(QStringLiteral("ada@example.test"), QStringLiteral("u1")));
    }

    // Adds AdmitSucceeded and lets everything run; the completer's answer,
    // or none while it is still open.
    std::optional<bool> admit(std::optional<Completer<bool>>* keep = nullptr) {
        Completer<bool> done;
        bloc->add(session::AdmitSucceeded{QStringLiteral("u1"), 7, QStringLiteral("ada"), done});
        drain();
        if (keep) *keep = done;
        if (!done.isCompleted()) return std::nullopt;
        return runTask(done.future());
    }

    QString state() const { return describe(bloc->state()); }
};

TEST_F(AuthBlocTest, RestoreRefreshesThenStartsEveryServiceInOrderAndTimesTheSteps) {
    storeSession();
    // Without this the scripted API has no token to refresh with, although the keychain has one.
    api.tokens->refresh = QStringLiteral("r1");
    answers[QStringLiteral("POST /v1/auth/refresh")] = [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return jsonAnswer(200, Json{{"access_token", "a2"}, {"refresh_token", "r2"}});
    };
    bloc->add(session::SessionRestoreRequested{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("in u1/7"));
    EXPECT_EQ(std::get<Authenticated>(bloc->state()).userName, QStringLiteral("ada"));
    // A restore ends by opening what launched the program, whereas a fresh sign-in ends with
    // "forget launch".
    EXPECT_EQ(log.joined(), kStartSteps + QStringLiteral(", open launch"));
    ASSERT_EQ(clockLines.size(), 1);
    // The manual clock stands still during the test, so the times are 0 and what is checked is
    // which steps are named and in what order.
    EXPECT_EQ(clockLines[0],
              QStringLiteral("session restore: 0 ms (turn 0 ms, socket 0 ms, router 0 ms, channels 0 ms, "
                             "notifications 0 ms, VoIP 0 ms, prekeys 0 ms)"));
}

TEST_F(AuthBlocTest, RestoreFallsBackToStoredTokensAndStoredNameOrSignsOut) {
    struct Case {
        const char* name;
        bool stored;
        bool profileFails;
        QString expected;
        std::optional<QString> userName;
    };
    const Case cases[] = {
        {"nothing stored", false, false, QStringLiteral("out - -"), std::nullopt},
        {"stored session, refresh refused", true, false, QStringLiteral("in u1/7"), QStringLiteral("ada")},
        {"stored session, profile unreachable", true, true, QStringLiteral("in u1/7"), QStringLiteral("stored")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one keychain, and the first one expects to find nothing in it.
        store.clearItems();
        if (c.stored) {
            storeSession();
            runTask(tokens.saveProfile(QStringLiteral("Stored")));
        }
        api.tokens->refresh = QStringLiteral("r1");  // the refresh gets a 404
        // Without an entry the profile request gets the coded 404, which is the failure the last
        // row needs. The name then comes from the stored profile, in lower case: "Stored" becomes
        // "stored".
        answers.erase(QStringLiteral("GET /v1/users/me"));
        if (!c.profileFails) {
            answers[QStringLiteral("GET /v1/users/me")] = [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
                co_return jsonAnswer(200, Json{{"user_id", "u1"}, {"username", "ada"}});
            };
        }
        // The previous row may have left its controller signed in, so the restore needs a new one.
        make();
        bloc->add(session::SessionRestoreRequested{});
        drain();
        EXPECT_EQ(state(), c.expected);
        if (c.userName) {
            EXPECT_EQ(std::get<Authenticated>(bloc->state()).userName, c.userName);
        }
    }
}

TEST_F(AuthBlocTest, RefusedRefreshDuringRestoreWinsAndKeepsHeldLinks) {
    storeSession();
    Door profile;
    // Holds the restore in the middle, at the profile request, so the refusal below arrives while
    // it is still running.
    profile.close();
    answers[QStringLiteral("GET /v1/users/me")] = [&profile](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_await profile.pass();
        co_return jsonAnswer(200, Json{{"user_id", "u1"}});
    };
    bloc->add(session::ExternalInviteTokenReceived{QStringLiteral(" abc-defg ")});
    bloc->add(session::SessionRestoreRequested{});
    drain();
    runTask(refreshSignals.dispatchRefreshDenied(QStringLiteral("SESSION_EXPIRED")));
    drain();
    // Here the email is in the state, unlike after a refusal while signed in, where the tests
    // expect a dash.
    EXPECT_EQ(state(), QStringLiteral("out SESSION_EXPIRED ada@example.test"));
    // The profile now arrives late. The overtaken restore must neither change the state back nor
    // start a service, so the list below holds just one change.
    profile.open();
    drain();
    EXPECT_EQ(state(), QStringLiteral("out SESSION_EXPIRED ada@example.test"));
    EXPECT_EQ(states, (std::vector<QString>{QStringLiteral("out SESSION_EXPIRED ada@example.test")}));
    EXPECT_FALSE(log.calls.contains(QStringLiteral("start socket")));
    // Nobody was signed in yet, so the link belongs to whoever signs in next and is kept. It was
    // trimmed before it was stored.
    EXPECT_EQ(store.get(QStringLiteral("pending_invite_token")), QStringLiteral("abc-defg"));
    EXPECT_TRUE(log.calls.contains(QStringLiteral("refresh denial SESSION_EXPIRED")));
}

TEST_F(AuthBlocTest, RefusedRefreshWhileSignedInStopsWithoutLogoutAndNamesTheReason) {
    storeSession();
    ASSERT_EQ(admit(), true);
    log.clear();
    runTask(refreshSignals.dispatchRefreshDenied(QStringLiteral("DEVICE_REVOKED")));
    drain();
    EXPECT_EQ(state(), QStringLiteral("out DEVICE_REVOKED -"));
    // The log has no erase and no clearing of push tokens, which is where this differs from a
    // sign-out. The local handling of the refusal comes before the stops.
    EXPECT_EQ(log.joined(),
              QStringLiteral("refresh denial DEVICE_REVOKED, ") + kStopSteps + QStringLiteral(", stop notifications"));
    // Ignored once signed out.
    bloc->add(session::RefreshDenied{QStringLiteral("SESSION_EXPIRED")});
    drain();
    EXPECT_EQ(state(), QStringLiteral("out DEVICE_REVOKED -"));
}

// Links stay held while signed in when they arrived during a sign-out that
// then failed. A refused refresh from there forgets them: their stored
// copies go, and the next sign-in opens nothing.
TEST_F(AuthBlocTest, RefusedRefreshWhileSignedInForgetsTheHeldLinks) {
    storeSession();
    ASSERT_EQ(admit(), true);
    // Keeps the sign-out running, so the links that arrive next are held and not opened at once.
    script.door(QStringLiteral("erase")).close();
    bloc->add(session::SignOutRequested{});
    drain();
    bloc->add(session::ExternalAddLinkReceived{QStringLiteral("helper")});
    bloc->add(session::ExternalInviteTokenReceived{QStringLiteral("abc-defo")});
    drain();
    // Set while the erase is already waiting at its door; it still fails once the door opens. The
    // sign-out is then taken back and the user stays signed in with links held.
    script.failing.insert(QStringLiteral("erase"));
    script.door(QStringLiteral("erase")).open();
    drain();
    ASSERT_EQ(state(), QStringLiteral("in u1/7"));
    ASSERT_EQ(store.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
    ASSERT_EQ(store.get(QStringLiteral("pending_invite_token")), QStringLiteral("abc-defo"));

    script.failing.clear();
    runTask(refreshSignals.dispatchRefreshDenied(QStringLiteral("DEVICE_REVOKED")));
    drain();
    EXPECT_EQ(state(), QStringLiteral("out DEVICE_REVOKED -"));
    EXPECT_FALSE(store.contains(QStringLiteral("pending_add_link")));
    EXPECT_FALSE(store.contains(QStringLiteral("pending_invite_token")));
    log.clear();
    // A link still held in memory would be opened by this sign-in, so this also covers the copies
    // outside the keychain.
    ASSERT_EQ(admit(), true);
    EXPECT_FALSE(log.joined().contains(QStringLiteral("add-bot"))) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("join form"))) << log.joined().toStdString();
}

TEST_F(AuthBlocTest, RefusedRefreshSignsOutEvenWhenTheLocalEraseFails) {
    storeSession();
    ASSERT_EQ(admit(), true);
    // The step's name includes the reason, as in the log. A failure here must not leave the user
    // signed in with a refused session.
    script.failing.insert(QStringLiteral("refresh denial DEVICE_REVOKED"));
    runTask(refreshSignals.dispatchRefreshDenied(QStringLiteral("DEVICE_REVOKED")));
    drain();
    EXPECT_EQ(state(), QStringLiteral("out DEVICE_REVOKED -"));
}

TEST_F(AuthBlocTest, SignOutDuringSignInStartTearsTheStartDownAndWins) {
    storeSession();
    // The start may be overtaken at any of its later checks.
    for (const char* held : {"start notifications", "start ring", "prekeys"}) {
        SCOPED_TRACE(held);
        make();
        log.clear();
        script.door(QString::fromLatin1(held)).close();
        std::optional<Completer<bool>> done;
        // None shows that the start is really waiting at the held step when the sign-out arrives.
        EXPECT_EQ(admit(&done), std::nullopt);
        bloc->add(session::SignOutRequested{});
        drain();
        script.door(QString::fromLatin1(held)).open();
        drain();
        ASSERT_TRUE(done->isCompleted());
        // Whoever waits for the sign-in is told that it did not happen, even though the held step
        // itself went well.
        EXPECT_FALSE(runTask(done->future()));
        EXPECT_EQ(state(), QStringLiteral("out - -"));
        // The start's own teardown, then the sign-out's stop in the next turn.
        const QString teardown = kStopSteps + QStringLiteral(", stop notifications");
        // The stop steps appear twice in a row, so stopping has to work on services that are
        // already stopped. Tell is 0 because the revoke of device 7 succeeded.
        EXPECT_TRUE(log.joined().contains(teardown + QStringLiteral(", ") + kStopSteps +
                                          QStringLiteral(", clear push token tell=0, clear ring token tell=0")))
            << log.joined().toStdString();
        // A completed sign-in logs this step, so its absence shows that the start did not run to
        // its end.
        EXPECT_FALSE(log.calls.contains(QStringLiteral("forget launch")));
        // The sign-out cleared the tokens. Without a stored device the next row would send no
        // revoke, and its tell would be 1.
        runTask(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"), 7));
    }
}

TEST_F(AuthBlocTest, SignOutRevokesStopsErasesAndClearsTokens) {
    storeSession();
    ASSERT_EQ(admit(), true);
    log.clear();
    clockLines.clear();
    api.sent->clear();
    // Keeps the first sign-out running so that the second one meets it.
    script.door(QStringLiteral("erase")).close();
    bloc->add(session::SignOutRequested{});
    drain();
    bloc->add(session::SignOutRequested{});  // ignored while the first runs
    drain();
    script.door(QStringLiteral("erase")).open();
    drain();
    EXPECT_EQ(state(), QStringLiteral("out - -"));
    EXPECT_EQ(states.back(), QStringLiteral("out - -"));
    EXPECT_EQ(states[states.size() - 2], QStringLiteral("in u1/7 signing out"));
    EXPECT_EQ(log.joined(), kStopSteps + QStringLiteral(", clear push token tell=0, clear ring token tell=0, erase"));
    // One revoke for two requests to sign out confirms that the second was dropped.
    EXPECT_EQ(requests(), std::vector<QString>{QStringLiteral("DELETE /v1/devices/7")});
    EXPECT_FALSE(store.contains(QStringLiteral("auth_access_token")));
    ASSERT_EQ(clockLines.size(), 1);
    // The revoke stands before the turn: it runs before the sign-out waits for other starts and
    // stops to finish.
    EXPECT_EQ(clockLines[0],
              QStringLiteral("sign-out: 0 ms (revoke 0 ms, turn 0 ms, ring 0 ms, router 0 ms, channels 0 "
                             "ms, socket 0 ms, outbox 0 ms, uploads 0 ms, friends 0 ms, presence 0 ms, "
                             "unread 0 ms, own presence 0 ms, push token 0 ms, VoIP token 0 ms, erase 0 "
                             "ms, tokens 0 ms)"));
}

// A successful revoke makes it needless to tell the server about the push tokens. Without a device
// or after a refusal the server is told. After a timeout it is not, so the sign-out does not wait
// on a silent server again.
TEST_F(AuthBlocTest, RevokeOutcomeDecidesWhetherTheServerIsToldAboutPushTokens) {
    struct Case {
        const char* name;
        bool deviceStored;
        std::function<QCoro::Task<HttpResponse>(const HttpRequest&)> revoke;
        bool timesOut;
        bool tellServer;
    };
    const Case cases[] = {
        {"no device stored: no revoke", false, nullptr, false, true},
        {"revoked", true,
         [](const HttpRequest&) -> QCoro::Task<HttpResponse> { co_return jsonAnswer(200, Json::object()); }, false,
         false},
        {"coded refusal", true,
         [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
             co_return jsonAnswer(404, Json{{"code", "DEVICE_NOT_FOUND"}, {"message", "gone"}});
         },
         false, true},
        {"an answer in the service's place", true,
         [](const HttpRequest&) -> QCoro::Task<HttpResponse> {
             // A 502 with HTML and no code counts like a refusal: an answer came, but the device
             // was not revoked.
             co_return HttpResponse{502, {{"Content-Type", "text/html"}}, QByteArray("<html>bad gateway</html>")};
         },
         false, true},
        {"no answer within 5 s", true,
         // Like the network transport: no answer until the request is cancelled.
         [](const HttpRequest& request) -> QCoro::Task<HttpResponse> {
             // The coroutine outlives the call that passed the reference, so it keeps its own copy
             // of the request across the wait.
             HttpRequest held = request;
             // Checked first because a signal sent before the wait began would be missed, and the
             // coroutine would then never resume.
             if (!held.cancel->isCancelled()) co_await qCoro(held.cancel.get(), &CancelHandle::cancelled);
             throw HttpFailure(held, std::nullopt, HttpFailureKind::cancelled, QStringLiteral("Request cancelled"));
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.clearItems();
        api.sent->clear();
        if (c.deviceStored) {
            storeSession();
            answers[QStringLiteral("DELETE /v1/devices/7")] = c.revoke;
        } else {
            // No device id is stored here. The admission below still names device 7, which shows
            // that the revoke goes by what is stored and not by the state.
            runTask(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1")));
        }
        make();
        ASSERT_EQ(admit(), true);
        log.clear();
        bloc->add(session::SignOutRequested{});
        drain();
        if (c.timesOut) {
            EXPECT_EQ(state(), QStringLiteral("in u1/7 signing out"));
            // The clock is manual, so the sign-out stays in its revoke until the test moves the
            // time to the limit.
            clock.advance(auth::AuthBloc::kRevokeWithinMs);
            drain();
        }
        EXPECT_EQ(state(), QStringLiteral("out - -"));
        EXPECT_EQ(requests().size(), c.deviceStored ? 1u : 0u);
        // A bool is written as 0 or 1 by arg(), which matches the tell=0 and tell=1 of the log.
        EXPECT_TRUE(log.calls.contains(QStringLiteral("clear push token tell=%1").arg(c.tellServer)))
            << log.joined().toStdString();
        EXPECT_TRUE(log.calls.contains(QStringLiteral("clear ring token tell=%1").arg(c.tellServer)));
    }
}

// A sign-out that fails after the services stopped must not leave the user
// signed in with every service stopped.
TEST_F(AuthBlocTest, FailedSignOutRestartsTheServicesBeforeClearingTheFlag) {
    storeSession();
    ASSERT_EQ(admit(), true);
    const int64_t before = bloc->generation();
    log.clear();
    script.failing.insert(QStringLiteral("erase"));
    bloc->add(session::SignOutRequested{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("in u1/7"));
    EXPECT_EQ(states.back(), QStringLiteral("in u1/7"));
    // The whole start sequence follows the failed erase, but without "open launch" or "forget
    // launch": the services come back, and it is not treated as a new sign-in.
    EXPECT_EQ(log.joined(),
              kStopSteps + QStringLiteral(", clear push token tell=0, clear ring token tell=0, erase, ") + kStartSteps);
    // The stop and the restart raise the generation by one each, so work begun before the sign-out
    // can be told from what runs now.
    EXPECT_EQ(bloc->generation(), before + 2);
    // The tokens are cleared after the erase, so a failed erase leaves them in place for the
    // session that goes on.
    EXPECT_TRUE(store.contains(QStringLiteral("auth_access_token")));
    // The user can sign out again.
    script.failing.clear();
    bloc->add(session::SignOutRequested{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("out - -"));
}

TEST_F(AuthBlocTest, AccountDeletionRunsEveryStepAndErasesLeftoversBeforeTheNextRestore) {
    storeSession();
    ASSERT_EQ(admit(), true);
    log.clear();
    clockLines.clear();
    // Two failures at different points: a deletion has to carry on past both, since the account is
    // gone and there is nothing to go back to.
    script.failing.insert(QStringLiteral("stop router"));
    script.failing.insert(QStringLiteral("erase"));
    bloc->add(session::AccountDeleted{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("out - -"));
    EXPECT_FALSE(store.contains(QStringLiteral("auth_access_token")));
    EXPECT_FALSE(store.contains(QStringLiteral("auth_refresh_token")));
    // The mark is what tells the next start that local data was left behind.
    EXPECT_EQ(store.get(QStringLiteral("erase_pending")), QStringLiteral("true"));
    EXPECT_TRUE(api.sent->empty()) << "no revoke for a deleted account";
    ASSERT_EQ(clockLines.size(), 1);
    EXPECT_TRUE(
        clockLines[0].startsWith(QStringLiteral("account deletion: 0 ms (turn 0 ms, ring 0 ms, router 0 ms, "
                                                "erase 0 ms, tokens 0 ms)")))
        << clockLines[0].toStdString();

    // The next start erases first, and forgets the mark once that worked.
    script.failing.clear();
    log.clear();
    make();
    bloc->add(session::SessionRestoreRequested{});
    drain();
    // The erase is the single step: the tokens are gone, so there is no session to restore and no
    // service starts.
    EXPECT_EQ(log.joined(), QStringLiteral("erase"));
    EXPECT_FALSE(store.contains(QStringLiteral("erase_pending")));
    EXPECT_EQ(state(), QStringLiteral("out - -"));
}

TEST_F(AuthBlocTest, AccountDeletionAndSignOutAreIgnoredWhereTheyMeanNothing) {
    // With nobody signed in there is no account to delete, so neither the state nor the log
    // changes.
    bloc->add(session::AccountDeleted{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("initial"));
    EXPECT_TRUE(log.calls.isEmpty());
    // A sign-out with nobody signed in still runs its steps.
    bloc->add(session::SignOutRequested{});
    drain();
    EXPECT_EQ(state(), QStringLiteral("out - -"));
    // Tell is 1 because no device is stored and hence no revoke was sent.
    EXPECT_EQ(log.joined(), kStopSteps + QStringLiteral(", clear push token tell=1, clear ring token tell=1, erase"));
}

TEST_F(AuthBlocTest, HeldLinksOpenAfterTheNextSignInAlsoAcrossARestart) {
    // Text that does not have the form of an invite and a blank bot link are dropped, while the
    // valid ones are stored trimmed. The invite keeps its typed form abc-defo here; the join form
    // later shows it as ABC-DEF0, in capitals and with the o read as a zero.
    bloc->add(session::ExternalInviteTokenReceived{QStringLiteral("not a code")});
    bloc->add(session::ExternalInviteTokenReceived{QStringLiteral("abc-defo")});
    bloc->add(session::ExternalAddLinkReceived{QStringLiteral("  ")});
    bloc->add(session::ExternalAddLinkReceived{QStringLiteral(" helper ")});
    drain();
    EXPECT_EQ(store.get(QStringLiteral("pending_invite_token")), QStringLiteral("abc-defo"));
    EXPECT_EQ(store.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
    // A restart: only the keychain copies are left.
    invite.forget();
    addLink.forget();
    make();
    storeSession();
    log.clear();
    bloc->add(session::SessionRestoreRequested{});
    drain();
    // The bot page is pushed on the turn after its "go /home"; the invite's
    // form opens once the frame has ended.
    EXPECT_EQ(log.joined(), kStartSteps + QStringLiteral(", open launch, go /home, go /servers, join form ABC-DEF0, "
                                                         "push /servers/add-bot/helper"));
    // The stored copies go once the links have been opened, so that the next start does not open
    // them again.
    EXPECT_FALSE(store.contains(QStringLiteral("pending_invite_token")));
    EXPECT_FALSE(store.contains(QStringLiteral("pending_add_link")));
    // Signed in, a link opens at once.
    log.clear();
    bloc->add(session::ExternalAddLinkReceived{QStringLiteral("other")});
    drain();
    EXPECT_EQ(log.joined(), QStringLiteral("go /home, push /servers/add-bot/other"));
}

TEST_F(AuthBlocTest, LinkArrivingDuringSignOutSurvivesTheEraseAndOpensAfterSignIn) {
    storeSession();
    ASSERT_EQ(admit(), true);
    script.door(QStringLiteral("erase")).close();
    bloc->add(session::SignOutRequested{});
    drain();
    bloc->add(session::ExternalAddLinkReceived{QStringLiteral("helper")});
    drain();
    // Stored at once, before the erase has ended, and it must still be there afterwards.
    EXPECT_EQ(store.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
    script.door(QStringLiteral("erase")).open();
    drain();
    EXPECT_EQ(state(), QStringLiteral("out - -"));
    EXPECT_EQ(store.get(QStringLiteral("pending_add_link")), QStringLiteral("helper"));
    log.clear();
    ASSERT_EQ(admit(), true);
    EXPECT_TRUE(log.joined().endsWith(QStringLiteral("forget launch, go /home, push /servers/add-bot/helper")))
        << log.joined().toStdString();
}

TEST_F(AuthBlocTest, ConversationInviteIsAcceptedOnlyForTheSignedInUser) {
    storeSession();
    ASSERT_EQ(admit(), true);
    // The accept request takes a token of this form. The short code in the second event is refused
    // although its user is the right one.
    const QString token = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    std::vector<QString> failures;
    const auto failed = [&failures](std::exception_ptr) { failures.push_back(QStringLiteral("failed")); };
    bloc->add(session::ConversationInviteJoinConfirmed{token, QStringLiteral("someone else"), failed});
    bloc->add(session::ConversationInviteJoinConfirmed{QStringLiteral("ABC-DEFG"), QStringLiteral("u1"), failed});
    drain();
    EXPECT_TRUE(api.sent->empty());
    bloc->add(session::ConversationInviteJoinConfirmed{token, QStringLiteral("u1"), failed});
    drain();
    EXPECT_EQ(requests(),
              (std::vector<QString>{QStringLiteral("POST /v1/invites/") + token + QStringLiteral("/accept")}));
    // The two events that were dropped did not call back, so the one failure belongs to the
    // request that was sent.
    EXPECT_EQ(failures.size(), 1u);  // the scripted 404
}

TEST_F(AuthBlocTest, StartAskedForDuringAStopWaitsForItsTurn) {
    storeSession();
    ASSERT_EQ(admit(), true);
    // Stops the sign-out in the middle of its stop steps, so the new sign-in has to queue behind
    // it.
    script.door(QStringLiteral("stop socket")).close();
    bloc->add(session::SignOutRequested{});
    drain();
    log.clear();
    clockLines.clear();
    std::optional<Completer<bool>> done;
    EXPECT_EQ(admit(&done), std::nullopt);
    // The waiting start has not touched a service yet; otherwise this would show a start step
    // between the stops.
    EXPECT_TRUE(log.calls.isEmpty());
    clock.advance(1500);
    script.door(QStringLiteral("stop socket")).open();
    drain();
    EXPECT_TRUE(runTask(done->future()));
    // The start began only once the stop had ended.
    const QString joined = log.joined();
    EXPECT_LT(joined.indexOf(QStringLiteral("clear ring token")), joined.indexOf(QStringLiteral("start lifecycle")))
        << joined.toStdString();
    // The sign-out adds a line of its own, so the one for the sign-in has to be looked up.
    const auto signIn = std::find_if(clockLines.begin(), clockLines.end(),
                                     [](const QString& line) { return line.startsWith(QStringLiteral("sign-in")); });
    ASSERT_NE(signIn, clockLines.end());
    // The 1500 ms passed while waiting for the turn and are counted there, so the socket and the
    // other steps are not blamed for them.
    EXPECT_TRUE(signIn->startsWith(QStringLiteral("sign-in: 1500 ms (turn 1500 ms, socket 0 ms")))
        << signIn->toStdString();
}

TEST_F(AuthBlocTest, FailedStartLeavesTheStateAndTellsTheCompleterFalse) {
    // The router is a step the session can't do without: the sign-in reports false and the state
    // stays as it was.
    script.failing.insert(QStringLiteral("start router"));
    EXPECT_EQ(admit(), false);
    EXPECT_EQ(state(), QStringLiteral("initial"));
    // A failing prekey top-up does not end the start.
    script.failing = {QStringLiteral("prekeys")};
    EXPECT_EQ(admit(), true);
    EXPECT_EQ(state(), QStringLiteral("in u1/7"));
}

}  // namespace
}  // namespace kavru::test
