// The REST side: sign-up through the real client, the bearer and app
// headers, the shared refresh, a revoked device, too-old and suspended
// refusals, and the API classes' reading of the service's answers.
#include "net_rig.h"

#include <gtest/gtest.h>

namespace kavru::nete2e {
namespace {

// Drives the REST API classes against the service process and checks both ends: the value or
// ApiException a caller gets, and the requests RecordingTransport logged for that client. A test
// signs accounts up on its own service, then uses Control to change what the service thinks (its
// clock, the minimum version, a suspension) and makes ordinary calls to see how the client reacts.
// The rig's log, token storage, denied list and stores gather state from the moment the rig is
// made, so the exact counts include sign-up and each earlier step, and the steps of a test cannot
// be reordered freely.
class SessionE2E : public NetE2E {
protected:
    // Runs getMe and answers the ApiException it failed with.
    std::optional<ApiException> getMeFails(ClientRig& rig) {
        try {
            runTask(rig.users.getMe());
        } catch (const std::exception&) {
            // std::current_exception() gives the exception only while a handler is running, so the
            // conversion has to happen inside the catch block.
            return apiExceptionOf(std::current_exception());
        }
        // Reached only when getMe succeeded. Callers put ASSERT_TRUE on the result first, so an
        // unexpected success stops the test before the empty optional is read.
        return std::nullopt;
    }
};

// Compares three views of one sign-up: the Account that signUp returned, what TokenStorage reads
// back, and the headers the next call put on the wire.
TEST_F(SessionE2E, SignUpStoresTokensAndAuthenticatedCallCarriesBearerAndAppHeaders) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("alice"));
    // Stops on an empty id, because the later comparisons would also hold between two empty
    // strings.
    ASSERT_FALSE(a.userId.isEmpty());
    EXPECT_GT(a.deviceId, 0u);

    // The session's keychain items.
    EXPECT_EQ(runTask(rig->storage.getAccessToken()), std::optional<QString>(a.access));
    EXPECT_EQ(runTask(rig->storage.getRefreshToken()), std::optional<QString>(a.refresh));
    EXPECT_EQ(runTask(rig->storage.getUserId()), std::optional<QString>(a.userId));
    EXPECT_EQ(runTask(rig->storage.getDeviceId()), std::optional<int64_t>(a.deviceId));

    const UserProfile me = runTask(rig->users.getMe());
    EXPECT_EQ(me.userId, a.userId);
    EXPECT_EQ(me.username, std::optional<QString>(a.username));

    const auto calls = rig->sentTo(QStringLiteral("/v1/users/me"), "GET");
    // Guards calls[0], and also shows that the token was accepted at once: a call replayed after a
    // 401 would be logged twice.
    ASSERT_EQ(calls.size(), 1u);
    const Exchange& call = calls[0];
    EXPECT_EQ(call.status, 200);
    EXPECT_EQ(call.header("authorization"), std::optional<QByteArray>("Bearer " + a.access.toUtf8()));
    EXPECT_EQ(call.header("x-kavru-app-version"), std::optional<QByteArray>("1.0.9"));
    EXPECT_EQ(call.header("x-kavru-platform"), std::optional<QByteArray>("macos"));
    EXPECT_EQ(call.header("accept-language"), std::optional<QByteArray>("tr"));

    // The public auth calls go without a bearer but with the app headers.
    for (const QString& path : {QStringLiteral("/v1/auth/register"), QStringLiteral("/v1/auth/verify")}) {
        const auto sent = rig->sentTo(path, "POST");
        ASSERT_EQ(sent.size(), 1u) << path.toStdString();
        EXPECT_EQ(sent[0].status, 200) << path.toStdString();
        // header() answers nullopt for a missing name, so this checks that the header is absent;
        // an empty one would still count as a value and fail.
        EXPECT_FALSE(sent[0].header("authorization")) << path.toStdString();
        EXPECT_EQ(sent[0].header("x-kavru-app-version"), std::optional<QByteArray>("1.0.9"));
    }
}

// No account gets verified here, so the rig never holds tokens. The test covers refusals that must
// leave the session machinery alone: no refresh request and no call of the denied handler.
TEST_F(SessionE2E, RefusalsReachCallersWithStatusCodeAndDetails) {
    auto rig = newClient();
    // Generic because the calls return tasks of different result types. A QCoro task cannot be
    // copied, so it is moved into runTask, where its stored exception comes out.
    const auto refusal = [&](auto task) -> std::optional<ApiException> {
        try {
            runTask(std::move(task));
        } catch (const std::exception&) {
            return apiExceptionOf(std::current_exception());
        }
        return std::nullopt;
    };

    const std::optional<ApiException> invalid = refusal(rig->auth.registerAccount(
        QStringLiteral("not-an-address"), QStringLiteral("ok_name"), QStringLiteral("correct horse battery")));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->status(), std::optional<int>(400));
    EXPECT_TRUE(invalid->hasCode("VALIDATION_FAILED"));
    EXPECT_TRUE(invalid->details().contains("fields") && invalid->details()["fields"].contains("email"))
        << invalid->details().dump();

    // Registers without verifying. This gives the verify call below a pending code to miss, and
    // still stores no token for the user lookup further down.
    runTask(rig->auth.registerAccount(QStringLiteral("vera@example.test"), QStringLiteral("vera"),
                                      QStringLiteral("correct horse battery")));
    const std::optional<ApiException> wrong = refusal(
        rig->auth.verify(QStringLiteral("vera@example.test"), QStringLiteral("000000"), fakeIdentity(), fakeWeekly(1)));
    const ControlAnswer code = control->get("/_test/email-code?email=vera@example.test");
    ASSERT_TRUE(wrong);
    if (code.body.value("code", std::string()) != "000000") {
        EXPECT_TRUE(wrong->hasCode("VERIFY_CODE_WRONG")) << wrong->message().toStdString();
        EXPECT_EQ(wrong->details().value("attempts_remaining", -1), 4) << wrong->details().dump();
    }
    // A refused public call never touches the session.
    EXPECT_TRUE(rig->sentTo(QStringLiteral("/v1/auth/refresh")).empty());
    EXPECT_TRUE(rig->denied.empty());

    // The id is well formed but belongs to nobody; the expected 401 shows that the missing token
    // decides the answer, not the unknown user.
    const std::optional<ApiException> unknown =
        refusal(rig->users.getUserById(QStringLiteral("00000000-0000-4000-8000-000000000000")));
    ASSERT_TRUE(unknown);
    // Without a stored token the call goes unauthenticated and is refused.
    EXPECT_EQ(unknown->status(), std::optional<int>(401));
    EXPECT_FALSE(
        rig->sentTo(QStringLiteral("/v1/users/00000000-0000-4000-8000-000000000000"))[0].header("authorization"));
    EXPECT_TRUE(rig->sentTo(QStringLiteral("/v1/auth/refresh")).empty());
    EXPECT_TRUE(rig->denied.empty());
}

// One pass over two accounts, since bundles, friendships and direct conversations need a peer.
// Later steps rest on earlier ones: the prekey count after the fetch depends on the upload, and
// accept needs the request sent before it.
TEST_F(SessionE2E, ApiClassesReadTheServiceAnswers) {
    auto rigA = newClient();
    auto rigB = newClient();
    const Account a = signUp(*rigA, QStringLiteral("ann"));
    const Account b = signUp(*rigB, QStringLiteral("bob"));

    // Devices.
    const DeviceListing mine = runTask(rigA->devices->listMyDevices());
    EXPECT_EQ(mine.limit, 5);
    ASSERT_EQ(mine.devices.size(), 1u);
    EXPECT_EQ(mine.devices[0].id, a.deviceId);
    EXPECT_TRUE(mine.devices[0].isCurrent);
    EXPECT_EQ(mine.devices[0].platform, QStringLiteral("macos"));
    const std::vector<DeviceEntry> theirs = runTask(rigA->devices->listDevices(b.userId));
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].deviceId, b.deviceId);

    // Keys: publish one-time prekeys, count them, and fetch the peer's bundle.
    std::vector<Prekey> classic;
    std::vector<Prekey> pq;
    // Ids 10, 11 and 12 make three prekeys of each kind, hence the counts of 3 below. The weekly
    // pair 1 from sign-up is not part of those counts.
    for (uint32_t id = 10; id < 13; ++id) {
        classic.push_back(Prekey{id, fakeWeekly(id).classic.publicKey, std::nullopt});
        pq.push_back(fakeWeekly(id).postQuantum);
    }
    const PrekeyCounts stored = runTask(rigB->keys.uploadBundle(classic, pq));
    EXPECT_EQ(stored.classic, 3);
    EXPECT_EQ(stored.postQuantum, 3);
    const PrekeyCounts counted = runTask(rigB->keys.prekeyCounts());
    EXPECT_EQ(counted.classic, 3);
    EXPECT_EQ(counted.postQuantum, 3);
    const KeyBundle bundle = runTask(rigA->keys.fetchBundle(b.userId, b.deviceId));
    EXPECT_EQ(bundle.identity.signingKey.size(), 33u);
    EXPECT_EQ(bundle.identity.agreementKey.size(), 33u);
    ASSERT_TRUE(bundle.weeklyPrekey);
    EXPECT_EQ(bundle.weeklyPrekey->id, 1u);
    ASSERT_TRUE(bundle.oneTimePrekey);
    ASSERT_TRUE(bundle.pqOneTimePrekey);
    // Handing out the bundle used up one of B's classic one-time prekeys: 3 - 1 = 2.
    EXPECT_EQ(runTask(rigB->keys.prekeyCounts()).classic, 2);

    // Users.
    const UserProfile found = runTask(rigA->users.findByUsername(b.username.toUpper()));
    // The name was searched in upper case, so finding B means the lookup ignores letter case.
    EXPECT_EQ(found.userId, b.userId);
    const UserProfile byId = runTask(rigA->users.getUserById(b.userId));
    EXPECT_EQ(byId.username, std::optional<QString>(b.username));
    // Each field is an optional inside an optional: the outer one says whether the field is to
    // change, the inner one what it becomes. Here only the display name changes.
    const UserProfile renamed = runTask(
        rigA->users.updateProfile(std::optional<std::optional<QString>>(QStringLiteral("Ann A.")), std::nullopt));
    EXPECT_EQ(renamed.displayName, std::optional<QString>(QStringLiteral("Ann A.")));

    // Friends: request, see it on both sides, accept.
    EXPECT_EQ(runTask(rigA->friends.sendRequest(b.username)), QStringLiteral("pending"));
    const FriendRequestsDto bRequests = runTask(rigB->friends.listRequests());
    ASSERT_EQ(bRequests.incoming.size(), 1u);
    EXPECT_EQ(bRequests.incoming[0].userId, a.userId);
    EXPECT_TRUE(bRequests.incoming[0].createdAt);
    EXPECT_EQ(runTask(rigA->friends.listRequests()).outgoing.size(), 1u);
    runTask(rigB->friends.accept(a.userId));
    const std::vector<FriendDto> aFriends = runTask(rigA->friends.listFriends());
    ASSERT_EQ(aFriends.size(), 1u);
    EXPECT_EQ(aFriends[0].userId, b.userId);

    // Conversations: the direct conversation is the same every time.
    const Conversation direct = runTask(rigA->conversations.createConversation(b.userId));
    EXPECT_EQ(direct.type, QStringLiteral("direct"));
    EXPECT_EQ(direct.peerUserId, std::optional<QString>(b.userId));
    // B asks with A's id and must get the conversation A made, so it does not matter which side
    // creates it.
    EXPECT_EQ(runTask(rigB->conversations.createConversation(a.userId)).id, direct.id);
    const std::vector<Conversation> listed = runTask(rigB->conversations.listConversations());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, direct.id);
    EXPECT_EQ(listed[0].peerUserId, std::optional<QString>(a.userId));
    const std::vector<ConversationMember> members = runTask(rigA->conversations.getMembers(direct.id));
    EXPECT_EQ(members.size(), 2u);

    // Nothing above failed or refreshed.
    for (const auto& e : *rigA->log) {
        // A call that was refused, refreshed and replayed would look fine to its caller, but its
        // 401 stays in the log and fails here.
        EXPECT_LT(e.status, 300) << e.method.toStdString() << " " << e.path.toStdString();
    }
}

// The service's clock is moved by 16 * 60 * 1000 = 960,000 ms, one minute past the token's
// lifetime. The client is not told; it learns of the expiry from the 401 answers. Three calls then
// meet the same expired token, and the test checks that one refresh serves them all and that each
// is sent again with the new token.
TEST_F(SessionE2E, ExpiredAccessTokenMakesConcurrentCallersShareOneRefreshAndReplay) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("carl"));
    // Past the access token's 15 minutes, well within the refresh token's life.
    ASSERT_EQ(control->post("/_test/clock", Json{{"advance_ms", 16 * 60 * 1000}}).status / 100, 2);

    // The counter is not tied to a rig and may already hold refreshes of earlier tests, so only
    // the difference is compared.
    const long long refreshesBefore = finishedRefreshCount();
    // The rig comes in as a parameter because parameters are copied into the coroutine frame,
    // while captures would stay in the lambda object.
    auto three = [](ClientRig* r) -> QCoro::Task<int> {
        // Eager tasks: all three requests are out before the first answer.
        auto me = r->users.getMe();
        auto friends = r->friends.listFriends();
        auto devices = r->devices->listMyDevices();
        // Awaiting begins only after all three tasks exist. Awaiting each one as it was made would
        // let the first finish its refresh, and the other two would leave with the new token and
        // never meet the 401.
        const UserProfile profile = co_await std::move(me);
        const std::vector<FriendDto> list = co_await std::move(friends);
        const DeviceListing listing = co_await std::move(devices);
        // Adds one for a user id, one for the empty friend list and the number of devices: 1 + 1 +
        // 1 = 3 for a new account on a single device.
        co_return int(profile.userId.isEmpty() ? 0 : 1) + int(list.empty() ? 1 : 0) + int(listing.devices.size());
    };
    EXPECT_EQ(runTask(three(rig.get())), 3);
    EXPECT_EQ(finishedRefreshCount() - refreshesBefore, 1);

    const auto refreshes = rig->sentTo(QStringLiteral("/v1/auth/refresh"), "POST");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].status, 200);
    EXPECT_FALSE(refreshes[0].header("authorization"));

    const std::optional<QString> access = runTask(rig->storage.getAccessToken());
    const std::optional<QString> refresh = runTask(rig->storage.getRefreshToken());
    ASSERT_TRUE(access && refresh);
    EXPECT_NE(*access, a.access);
    EXPECT_NE(*refresh, a.refresh);

    for (const QString& path :
         {QStringLiteral("/v1/users/me"), QStringLiteral("/v1/friends"), QStringLiteral("/v1/devices/me")}) {
        const auto sent = rig->sentTo(path, "GET");
        // Two entries per path: the first attempt with the old token, then the replay with the
        // token now in storage. The replay can only follow the first answer, so the order is
        // fixed.
        ASSERT_EQ(sent.size(), 2u) << path.toStdString();
        EXPECT_EQ(sent[0].status, 401) << path.toStdString();
        EXPECT_EQ(sent[0].header("authorization"), std::optional<QByteArray>("Bearer " + a.access.toUtf8()));
        EXPECT_EQ(sent[1].status, 200) << path.toStdString();
        EXPECT_EQ(sent[1].header("authorization"), std::optional<QByteArray>("Bearer " + access->toUtf8()));
    }
    EXPECT_TRUE(rig->denied.empty());

    // The rotated tokens keep working without another refresh.
    runTask(rig->users.getMe());
    EXPECT_EQ(rig->sentTo(QStringLiteral("/v1/auth/refresh")).size(), 1u);
}

// Two rigs hold the same account on two devices, and the second deletes the first. The first finds
// out on its next call: a 401, a refresh attempt, and the refusal whose code goes to the denied
// handler.
TEST_F(SessionE2E, RevokedDeviceRefreshReportsDeviceRevokedAndClearsTokens) {
    auto first = newClient();
    auto second = newClient();
    const Account a = signUp(*first, QStringLiteral("dora"));
    const Account a2 = signIn(*second, a);
    // With equal ids the delete below would remove the caller's own device, and the test would
    // prove nothing about the other one.
    ASSERT_NE(a2.deviceId, a.deviceId);
    runTask(second->devices->deleteDevice(a.deviceId));

    const std::optional<ApiException> error = getMeFails(*first);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), std::optional<int>(401));

    const auto refreshes = first->sentTo(QStringLiteral("/v1/auth/refresh"), "POST");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].status, 401);
    ASSERT_EQ(first->denied.size(), 1u);
    EXPECT_EQ(first->denied[0], std::optional<QString>(QStringLiteral("DEVICE_REVOKED")));
    EXPECT_EQ(first->sentTo(QStringLiteral("/v1/users/me")).size(), 1u);  // no replay

    EXPECT_FALSE(runTask(first->storage.getAccessToken()));
    EXPECT_FALSE(runTask(first->storage.getRefreshToken()));
    EXPECT_FALSE(runTask(first->storage.getUserId()));

    // The other device is untouched.
    EXPECT_EQ(runTask(second->users.getMe()).userId, a.userId);
    EXPECT_TRUE(second->denied.empty());
}

TEST_F(SessionE2E, AppTooOldRefusalFillsTheUpdateStore) {
    auto rig = newClient();
    signUp(*rig, QStringLiteral("emre"));

    // Exactly the minimum is accepted; 1.0.10 is above 1.0.9 (numerically).
    ASSERT_EQ(control->post("/_test/app-version", Json{{"minimum_app_version", "1.0.9"}}).status, 204);
    runTask(rig->users.getMe());
    EXPECT_FALSE(rig->updates.value());

    // The client sends 1.0.9. Compared as text, "1.0.10" sorts before "1.0.9" and the call would
    // pass; compared as numbers, 10 is above 9 and it is refused.
    ASSERT_EQ(control
                  ->post("/_test/app-version",
                         Json{{"minimum_app_version", "1.0.10"}, {"update_url", "https://example.test/update"}})
                  .status,
              204);
    const std::optional<ApiException> error = getMeFails(*rig);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), std::optional<int>(426));
    EXPECT_TRUE(error->hasCode("APP_TOO_OLD"));
    ASSERT_TRUE(rig->updates.value());
    EXPECT_EQ(rig->updates.value()->minimumAppVersion, QStringLiteral("1.0.10"));
    EXPECT_EQ(rig->updates.value()->updateUrl, std::optional<QString>(QStringLiteral("https://example.test/update")));
    // A 426 is about the program, not the session, so it must not be reported as a denied refresh.
    EXPECT_TRUE(rig->denied.empty());

    // The update check itself swallows the refusal; the store keeps the first update.
    runTask(rig->appUpdate.ask());
    const auto asked = rig->sentTo(QStringLiteral("/v1/app/update"), "GET");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].status, 426);
    EXPECT_EQ(rig->updates.value()->minimumAppVersion, QStringLiteral("1.0.10"));
}

// The same refusal code is met on two paths: from a call of a signed-in session, which must fill
// the suspension store, and from a login, which must not.
TEST_F(SessionE2E, SuspensionRefusalReachesTheSuspensionStoreButNotFromSignIn) {
    auto rig = newClient();
    const Account a = signUp(*rig, QStringLiteral("fuat"));
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/suspend", Json{{"reason", "spam"}}).status,
              204);

    const std::optional<ApiException> error = getMeFails(*rig);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), std::optional<int>(403));
    EXPECT_TRUE(error->hasCode("ACCOUNT_SUSPENDED"));
    ASSERT_TRUE(rig->suspensions.value());
    EXPECT_EQ(rig->suspensions.value()->reason, QStringLiteral("spam"));
    EXPECT_TRUE(rig->suspensions.value()->suspendedAt);
    // While the suspension lasts the probe answers false instead of throwing.
    EXPECT_FALSE(runTask(rig->suspension.probe()));

    // A refused sign-in is not the current session's suspension.
    auto other = newClient();
    // Stays false both when the login succeeds and when it fails for another reason, so only the
    // expected status and code together pass.
    bool refused = false;
    try {
        runTask(other->auth.login(a.email, a.password, fakeIdentity(), fakeWeekly(1)));
    } catch (const std::exception&) {
        const std::optional<ApiException> e = apiExceptionOf(std::current_exception());
        refused = e && e->status() == 403 && e->hasCode("ACCOUNT_SUSPENDED");
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(other->suspensions.value());

    // Lifted: the probe answers again and the session never refreshed.
    ASSERT_EQ(control->post("/_test/users/" + a.userId.toStdString() + "/unsuspend").status, 204);
    // The token refused before works again without a new sign-in: a 403, unlike a 401, starts no
    // refresh and leaves the tokens in place.
    EXPECT_TRUE(runTask(rig->suspension.probe()));
    EXPECT_TRUE(rig->sentTo(QStringLiteral("/v1/auth/refresh")).empty());
}

}  // namespace
}  // namespace kavru::nete2e
