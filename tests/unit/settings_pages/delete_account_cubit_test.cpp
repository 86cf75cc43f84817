// The account deletion's holder: what it loads, the guards of its
// operations, the password refusal, the owned-server actions, and the
// deletion callback that outlives a closed holder.

#include "base/async/spawn.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/settings/deletion_fakes.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::settings::test {
namespace {

// Drives the holder step by step: spawn starts an operation, drain runs the loop until its request
// is out, the rig answers, refuses or drops that request, and a second drain brings the result
// into the state. The members depend on each other in the order they are declared, and destruction
// runs in reverse, so the cubit goes before the rig and the theme it was made from.
class DeleteAccountCubitTest : public kavru::test::LoopTest {
protected:
    ThemeController theme{clock};
    DeletionRig rig{theme};
    // Tests that need a fresh holder assign a new one here. The rig stays, and with it the
    // requests and callback counts it has recorded.
    std::unique_ptr<DeleteAccountCubit> cubit = rig.cubit();

    const DeleteAccountState& state() const { return cubit->state(); }

    // The first drain has to come before the answer, so that load() has its request waiting. The
    // second lets the holder take the facts in.
    void loadWith(const Json& facts) {
        spawn(cubit->load(), "load");
        drain();
        rig.answer(200, facts);
        drain();
    }
    // The smallest facts that block the deletion: server s1 with one candidate, u2, to hand it
    // over to.
    static Json ownedOne() {
        return Json{
            {"servers",
             Json::array({deletionServerJson("s1", "Cats", Json::array({deletionCandidateJson("u2", "bob", "Bob")}))})},
            {"bots", Json::array()}};
    }
    // The state keeps a failure as a function of the language, not as finished text, so one
    // failure can be read in both. Without a failure this returns an empty string.
    QString failureText(TextLanguage lang) const { return state().failure ? (*state().failure)(lang) : QString(); }
};

// mayDelete needs loaded facts without servers. Bots do not stand in the way, and a missing list
// counts as empty. A taken-down server still blocks, even with nobody to hand it to.
TEST_F(DeleteAccountCubitTest, WhatTheFactsAllow) {
    struct Case {
        const char* what;
        Json facts;
        bool mayDelete;
    };
    const Case cases[] = {
        {"an empty answer", Json::object(), true},
        {"bots only", Json{{"bots", Json::array({Json{{"id", "b1"}, {"username", "helper_bot"}}})}}, true},
        {"an owned server", ownedOne(), false},
        {"a taken-down server alone",
         Json{{"servers", Json::array({deletionServerJson("s2", "Old", Json::array(), true)})}}, false},
    };
    for (const Case& c : cases) {
        // A new holder for each row, since the facts of the row before would make the "nothing
        // loaded yet" check meaningless.
        cubit = rig.cubit();
        EXPECT_FALSE(state().mayDelete()) << c.what << ": nothing loaded yet";
        loadWith(c.facts);
        ASSERT_TRUE(state().facts) << c.what;
        EXPECT_EQ(state().mayDelete(), c.mayDelete) << c.what;
        EXPECT_EQ(rig.lastPath(), QStringLiteral("/v1/users/me/deletion"));
    }
}

// Which flag a failed load sets depends on whether facts are already held. Without them loadFailed
// is set and failure stays empty. With them it is the reverse, and the old facts remain in use.
TEST_F(DeleteAccountCubitTest, AFirstLoadFailureIsTheNoticeALaterOneTheLine) {
    spawn(cubit->load(), "load");
    drain();
    rig.drop();
    drain();
    EXPECT_TRUE(state().loadFailed);
    EXPECT_FALSE(state().failure);
    // The retry keeps the notice until its answer comes.
    spawn(cubit->load(), "retry");
    drain();
    EXPECT_TRUE(state().loadFailed);
    rig.answer(200, ownedOne());
    drain();
    EXPECT_FALSE(state().loadFailed);
    ASSERT_TRUE(state().facts);

    spawn(cubit->load(), "reload");
    drain();
    rig.refuse(500, "INTERNAL");
    drain();
    EXPECT_FALSE(state().loadFailed);
    ASSERT_TRUE(state().facts) << "the last good facts stay";
    EXPECT_EQ(state().facts->servers.size(), 1U);
    EXPECT_EQ(failureText(TextLanguage::english), QStringLiteral("Couldn't load your servers and bots."));
    EXPECT_EQ(failureText(TextLanguage::turkish), QStringLiteral("Sunucuların ve botların yüklenemedi."));
}

// A guarded call must give up before it sends a request, so the proof is the rig's request count
// and not the state alone.
TEST_F(DeleteAccountCubitTest, GuardedOperationsSendNothing) {
    // Before the facts.
    spawn(cubit->deleteAccount(QStringLiteral("pw")), "early");
    drain();
    EXPECT_FALSE(rig.waiting());
    // With an owned server left.
    loadWith(ownedOne());
    // Taken after the load, which is itself a request. Only what comes later is measured.
    const size_t sent = rig.sent();
    spawn(cubit->deleteAccount(QStringLiteral("pw")), "blocked");
    drain();
    EXPECT_EQ(rig.sent(), sent);
    // While a server is busy: a second action and the deletion.
    spawn(cubit->deleteServer(QStringLiteral("s1")), "first");
    drain();
    EXPECT_EQ(state().busyServerId, QStringLiteral("s1"));
    spawn(cubit->handOver(QStringLiteral("s1"), QStringLiteral("u2")), "second");
    spawn(cubit->deleteServer(QStringLiteral("s1")), "third");
    drain();
    // One more request, from the first deletion. The path below confirms that neither the
    // hand-over nor the repeated deletion got through while s1 was busy.
    EXPECT_EQ(rig.sent(), sent + 1);
    EXPECT_EQ(rig.lastPath(), QStringLiteral("/v1/servers/s1"));
}

TEST_F(DeleteAccountCubitTest, TheDeletionSendsThePasswordAsTypedAndSignsOutOnce) {
    loadWith(Json::object());
    ASSERT_TRUE(state().mayDelete());
    // The spaces at both ends and in the middle are part of the password. Trimming it would send a
    // different one, so the body is compared to the exact text.
    spawn(cubit->deleteAccount(QStringLiteral("  pass word ")), "delete");
    drain();
    EXPECT_TRUE(state().deleting);
    // The facts still allow the deletion, but a running one turns mayDelete off.
    EXPECT_FALSE(state().mayDelete());
    EXPECT_EQ(rig.lastPath(), QStringLiteral("/v1/users/me"));
    EXPECT_EQ(rig.lastBody(), (Json{{"password", "  pass word "}}));
    // A server action while the deletion runs does nothing.
    const size_t sent = rig.sent();
    spawn(cubit->deleteServer(QStringLiteral("s1")), "late");
    drain();
    EXPECT_EQ(rig.sent(), sent);
    rig.answer(204);
    drain();
    EXPECT_TRUE(state().deleted);
    // Success does not clear deleting, so the holder does not return to a state in which a
    // deletion could be started again.
    EXPECT_TRUE(state().deleting);
    EXPECT_EQ(rig.deletedCalls, 1);
}

// A wrong password belongs to the input field, so it sets passwordIncorrect and leaves the general
// failure line empty. It also ends the deleting state, and the deletion callback is not called.
TEST_F(DeleteAccountCubitTest, AWrongPasswordMarksTheFieldUntilItIsEdited) {
    loadWith(Json::object());
    spawn(cubit->deleteAccount(QStringLiteral("nope")), "delete");
    drain();
    rig.refuse(403, "PASSWORD_INCORRECT");
    drain();
    EXPECT_TRUE(state().passwordIncorrect);
    EXPECT_FALSE(state().deleting);
    EXPECT_FALSE(state().failure);
    EXPECT_EQ(rig.deletedCalls, 0);
    bool published = false;
    Subscription watch = cubit->stream().listen([&published](const DeleteAccountState&) { published = true; });
    cubit->passwordEdited();
    drain();
    EXPECT_FALSE(state().passwordIncorrect);
    EXPECT_TRUE(published);
    // Reset to watch the second edit alone. With the mark already gone there is no change to
    // publish, so typing on does not make listeners update for nothing.
    published = false;
    cubit->passwordEdited();
    drain();
    EXPECT_FALSE(published) << "a second edit publishes nothing";
}

TEST_F(DeleteAccountCubitTest, OtherRefusalsShowTheirLineAndOwnedServersReload) {
    struct Case {
        const char* code;
        // A null line means that the wording is not checked, only that some failure is shown.
        const char* line;
        bool reloads;
    };
    // OWNS_SERVERS means that the facts held here are out of date, since they listed no server, so
    // the holder fetches them again by itself. The other refusal says nothing about the facts and
    // sends no further request.
    const Case cases[] = {
        {"OWNS_SERVERS", "You still own a server. Hand it over or delete it first.", true},
        {"PASSWORD_BLOCKED", nullptr, false},
    };
    for (const Case& c : cases) {
        cubit = rig.cubit();
        loadWith(Json::object());
        spawn(cubit->deleteAccount(QStringLiteral("pw")), "delete");
        drain();
        // The std::string makes this a comparison of contents. Two const char pointers would be
        // compared by address.
        rig.refuse(c.code == std::string("OWNS_SERVERS") ? 409 : 429, c.code);
        drain();
        EXPECT_FALSE(state().deleting) << c.code;
        EXPECT_FALSE(state().passwordIncorrect) << c.code;
        ASSERT_TRUE(state().failure) << c.code;
        if (c.line) {
            EXPECT_EQ(failureText(TextLanguage::english), QString::fromUtf8(c.line));
        }
        // An open request at this point can only be the reload, because the deletion has just been
        // answered.
        EXPECT_EQ(rig.waiting(), c.reloads) << c.code;
        if (!c.reloads) continue;
        EXPECT_EQ(rig.lastPath(), QStringLiteral("/v1/users/me/deletion"));
        rig.answer(200, ownedOne());
        drain();
        EXPECT_EQ(state().facts->servers.size(), 1U);
        EXPECT_TRUE(state().failure) << "a successful load keeps the line";
        EXPECT_FALSE(state().mayDelete());
    }
}

// A hand-over is two requests in a row, the transfer and then a reload of the facts. The server
// stays busy across both: after the first one the old facts still list it, and freeing it then
// would offer actions on a server that has already been given away.
TEST_F(DeleteAccountCubitTest, AHandOverStaysBusyUntilTheFreshFactsArrive) {
    loadWith(ownedOne());
    spawn(cubit->handOver(QStringLiteral("s1"), QStringLiteral("u2")), "hand over");
    drain();
    EXPECT_EQ(rig.lastPath(), QStringLiteral("/v1/servers/s1/transfer"));
    EXPECT_EQ(rig.lastBody(), (Json{{"new_owner_id", "u2"}}));
    rig.answer(204);
    drain();
    // Reported as soon as the transfer has succeeded, without waiting for the reload.
    EXPECT_EQ(rig.serversChangedCalls, 1);
    EXPECT_EQ(state().busyServerId, QStringLiteral("s1")) << "busy while the facts reload";
    rig.answer(200, Json::object());
    drain();
    EXPECT_FALSE(state().busyServerId);
    EXPECT_TRUE(state().facts->servers.empty());
    EXPECT_TRUE(state().mayDelete());
}

// Covers both places where a server action can fail. A refusal of the action itself changes
// nothing and reports no change. A failed reload comes after the transfer went through. In either
// case busyServerId must be cleared, or the guards would block further actions.
TEST_F(DeleteAccountCubitTest, AFailedServerActionOrReloadFreesTheRow) {
    loadWith(ownedOne());
    spawn(cubit->deleteServer(QStringLiteral("s1")), "delete server");
    drain();
    rig.refuse(403, "FORBIDDEN");
    drain();
    EXPECT_FALSE(state().busyServerId);
    EXPECT_TRUE(state().failure);
    EXPECT_EQ(rig.serversChangedCalls, 0);

    // Handed over, then the reload fails: the old facts stay with the line.
    spawn(cubit->handOver(QStringLiteral("s1"), QStringLiteral("u2")), "hand over");
    drain();
    EXPECT_FALSE(state().failure) << "a new action clears the line";
    rig.answer(204);
    drain();
    rig.drop();
    drain();
    EXPECT_FALSE(state().busyServerId);
    EXPECT_EQ(state().facts->servers.size(), 1U);
    EXPECT_EQ(failureText(TextLanguage::english), QStringLiteral("Couldn't load your servers and bots."));
}

// The account is gone on the server whether or not the page is still open, so the sign-out must
// not depend on the holder being alive.
TEST_F(DeleteAccountCubitTest, ClosedDuringTheDeletionStillSignsOut) {
    loadWith(Json::object());
    spawn(cubit->deleteAccount(QStringLiteral("pw")), "delete");
    drain();
    bool published = false;
    Subscription watch = cubit->stream().listen([&published](const DeleteAccountState&) { published = true; });
    cubit->close();
    // Destroys the holder while its request is open. What runs after the answer must therefore own
    // whatever it needs and not reach into the holder.
    cubit.reset();
    rig.answer(204);
    drain();
    EXPECT_EQ(rig.deletedCalls, 1);
    EXPECT_FALSE(published);
}

// Candidates may repeat across servers: u2 stands under both s1 and s2. The load hands over one
// batch with two users, not three, and for u2 the name from the later server, "Bobby", replaces
// "Bob".
TEST_F(DeleteAccountCubitTest, FacesAreRememberedOnceEachAndTheirFailureIsIgnored) {
    Json facts{
        {"servers",
         Json::array({deletionServerJson("s1", "Cats",
                                         Json::array({deletionCandidateJson("u2", "bob", "Bob"),
                                                      deletionCandidateJson("u3", "cem", "Cem")})),
                      deletionServerJson("s2", "Dogs", Json::array({deletionCandidateJson("u2", "bob", "Bobby")}))})}};
    // Index 1 is s2. s1 gets no icon, so the test can tell a known icon from an absent one.
    facts["servers"][1]["icon"] = "stamp-2";
    loadWith(facts);
    ASSERT_EQ(rig.faces.users.size(), 1U);
    const auto& users = rig.faces.users.front();
    ASSERT_EQ(users.size(), 2U);
    EXPECT_EQ(users.at(QStringLiteral("u2")).displayName, QStringLiteral("Bobby")) << "the last entry wins";
    ASSERT_EQ(rig.faces.servers.size(), 1U);
    EXPECT_EQ(rig.faces.servers.front().at(QStringLiteral("s2")), QStringLiteral("stamp-2"));
    // s1 is in the batch with an empty value, so a server without an icon is recorded as such and
    // not left out.
    EXPECT_FALSE(rig.faces.servers.front().at(QStringLiteral("s1")));

    // From here on remembering the faces fails. The new holder must still end up with its facts,
    // because the faces are only an extra to the load.
    rig.faces.failing = true;
    cubit = rig.cubit();
    loadWith(Json::object());
    EXPECT_TRUE(state().facts) << "the load goes on";
}

}  // namespace
}  // namespace kavru::settings::test
