/*
 * Checks which keychain items TokenStorage writes, removes or leaves alone, and how the session
 * generation decides whether refreshed tokens may be stored. Saving tokens with a user id, or
 * clearing them, moves the generation on; a refresh passes in the generation it began under and is
 * refused once that has changed. Tests of reading seed raw items into the store, and tests of
 * writing inspect the raw items or the ordered call log. The race test builds its own keychain and
 * storage for each case and holds writes back to stop a refresh partway. The closing tests cover
 * failures, the SignedInDevice view, the default API address and KeychainSecrets.
 */
#include "core/constants/app_constants.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/token_storage.h"
#include "settings_test_support.h"

namespace kavru::test {
namespace {

const QString kBase = QStringLiteral("https://api.example.test");

class TokenStorageTest : public SettingsTest {
protected:
    // The callable supplies the address that saveTokens records as auth_api_base_url. A fixed one
    // keeps the expected calls independent of the configured default.
    TokenStorage tokens{store, [] { return kBase; }};

    // Reads the raw item past TokenStorage, so a check on a write does not depend on the getters.
    // An absent item gives an empty optional.
    std::optional<QString> item(const char* key) const { return store.get(QString::fromLatin1(key)); }
};

TEST_F(TokenStorageTest, AdmissionWritesTheItemsInOrderAndMovesTheGeneration) {
    EXPECT_EQ(tokens.sessionGeneration(), 0);
    run(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"), 42));
    EXPECT_EQ(tokens.sessionGeneration(), 1);
    // The vectors are compared element by element, so a changed write order fails as surely as a
    // wrong value. The device id is stored as decimal text, 42 as "42".
    const std::vector<MemoryKeychainStore::Call> expected{
        {Op::write, QStringLiteral("auth_access_token"), QStringLiteral("a1")},
        {Op::write, QStringLiteral("auth_refresh_token"), QStringLiteral("r1")},
        {Op::write, QStringLiteral("auth_api_base_url"), kBase},
        {Op::write, QStringLiteral("auth_user_id"), QStringLiteral("u1")},
        {Op::write, QStringLiteral("auth_device_id"), QStringLiteral("42")},
    };
    EXPECT_EQ(store.mutations(), expected);
    EXPECT_EQ(run(tokens.getAccessToken()), QStringLiteral("a1"));
    EXPECT_EQ(run(tokens.getRefreshToken()), QStringLiteral("r1"));
    EXPECT_EQ(run(tokens.getUserId()), QStringLiteral("u1"));
    EXPECT_EQ(run(tokens.getDeviceId()), std::optional<int64_t>(42));
}

TEST_F(TokenStorageTest, SaveTokensWithoutUserIdNeverMovesTheGeneration) {
    // A save without a user id is not an admission: the device id is still written, but the
    // generation stays at 0 and no user id item appears.
    run(tokens.saveTokens(QStringLiteral("a"), QStringLiteral("r"), std::nullopt, 7));
    EXPECT_EQ(tokens.sessionGeneration(), 0);
    EXPECT_EQ(item("auth_device_id"), QStringLiteral("7"));
    EXPECT_FALSE(item("auth_user_id"));
}

TEST_F(TokenStorageTest, RefreshedTokensAreStoredOnlyUnderTheirGeneration) {
    run(tokens.saveTokens(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"), 5));
    const int64_t generation = tokens.sessionGeneration();

    // A refresh replaces the two tokens only. User id, device id and generation stay as they were,
    // so the same generation remains valid for the next refresh.
    EXPECT_TRUE(run(tokens.saveRefreshedTokens(QStringLiteral("a2"), QStringLiteral("r2"), generation)));
    EXPECT_EQ(item("auth_access_token"), QStringLiteral("a2"));
    EXPECT_EQ(item("auth_refresh_token"), QStringLiteral("r2"));
    EXPECT_EQ(item("auth_user_id"), QStringLiteral("u1"));
    EXPECT_EQ(item("auth_device_id"), QStringLiteral("5"));
    EXPECT_EQ(tokens.sessionGeneration(), generation);

    run(tokens.clearTokens());
    // The snapshot and the emptied call log separate the clearing from what follows. The clear has
    // moved the generation from 1 to 2, so the refresh that still carries 1 must return false
    // without a single write or removal.
    const auto afterClear = store.items();
    store.clearCalls();
    EXPECT_FALSE(run(tokens.saveRefreshedTokens(QStringLiteral("a3"), QStringLiteral("r3"), generation)));
    EXPECT_TRUE(store.mutations().empty());
    EXPECT_EQ(store.items(), afterClear);
}

// The race the serial queue and the per-item check close: a refresh under
// the old generation is writing when the session ends. Whatever point the
// refresh has reached, nothing of the dead session stays behind.
TEST_F(TokenStorageTest, SessionEndingDuringARefreshLeavesNothingOfIt) {
    struct Case {
        const char* name;
        // With 0 the refresh is still waiting on the access token, with 1 on the refresh token,
        // and with 2 both of its writes have landed.
        int writesBeforeEnd;  // how many refresh writes completed when the session ends
        bool endsByClear;     // clearTokens, or a new admission
    };
    const Case cases[] = {
        {"sign-out before the first write lands", 0, true},
        {"sign-out after the access token", 1, true},
        {"sign-out after the refresh token", 2, true},
        {"new sign-in after the access token", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new pair, so neither the generation nor held writes carry over from the
        // row before.
        MemoryKeychainStore keychain;
        TokenStorage storage(keychain, [] { return kBase; });
        runTask(storage.saveTokens(QStringLiteral("old-a"), QStringLiteral("old-r"), QStringLiteral("u1"), 1));
        const int64_t generation = storage.sessionGeneration();

        // The hold comes after the first admission, whose writes must complete, and before the
        // refresh, which must stop at its first write.
        keychain.hold(Op::write);
        // A QCoro::Task starts running when the coroutine is called, so the refresh is already
        // under way here. The task is kept so that its result can be collected after the session
        // has ended.
        QCoro::Task<bool> refresh =
            storage.saveRefreshedTokens(QStringLiteral("dead-a"), QStringLiteral("dead-r"), generation);
        // An assertion, not an expectation: if no write was released, the refresh is not at the
        // point the row describes and the rest of the case would prove nothing.
        for (int i = 0; i < c.writesBeforeEnd; ++i) ASSERT_TRUE(keychain.releaseOne());
        // The session's end is requested while writes are still held, so it overlaps with the
        // refresh.
        QCoro::Task<> end = c.endsByClear ? storage.clearTokens()
                                          : storage.saveTokens(QStringLiteral("new-a"), QStringLiteral("new-r"),
                                                               QStringLiteral("u2"), 2);
        // The hold is lifted before the waiting writes are released. Otherwise writes issued
        // afterwards would be held in turn and the tasks awaited below could not finish.
        keychain.hold(Op::write, false);
        keychain.releaseAll();
        // The answer is false even in the row where both writes landed first: a refresh overtaken
        // by the session's end must not report success to its caller.
        EXPECT_FALSE(runTask(std::move(refresh)));
        runTask(std::move(end));

        // The "dead-" prefix marks values that came from the refresh, so scanning every item finds
        // a leftover under whatever key it was written.
        for (const auto& [key, value] : keychain.items()) {
            EXPECT_FALSE(value.startsWith(QStringLiteral("dead-"))) << key.toStdString();
        }
        // After a sign-out the first session's items must be gone as well; after a new sign-in the
        // new session's values must have won over both earlier sets.
        if (c.endsByClear) {
            for (const char* key : {"auth_access_token", "auth_refresh_token", "auth_api_base_url", "auth_user_id",
                                    "auth_device_id", "auth_username"}) {
                EXPECT_FALSE(keychain.contains(QString::fromLatin1(key))) << key;
            }
        } else {
            EXPECT_EQ(keychain.get(QStringLiteral("auth_access_token")), QStringLiteral("new-a"));
            EXPECT_EQ(keychain.get(QStringLiteral("auth_user_id")), QStringLiteral("u2"));
        }
    }
}

TEST_F(TokenStorageTest, ClearTokensKeepsMarkerHeldLinksAndPushToken) {
    run(tokens.saveTokens(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u"), 3));
    run(tokens.saveProfile(QStringLiteral("name")));
    run(tokens.saveOwnerMarker(QStringLiteral("me@example.test"), QStringLiteral("u")));
    run(tokens.setPendingInviteToken(QStringLiteral("ABC1234")));
    run(tokens.setPendingAddLink(QStringLiteral("helper")));
    store.set(QStringLiteral("voip_push_token_last"), QStringLiteral("u:3:tok"));
    const int64_t before = tokens.sessionGeneration();
    // Drops the setup calls from the log, so the comparison below sees the removals made by
    // clearTokens alone.
    store.clearCalls();

    run(tokens.clearTokens());
    EXPECT_EQ(tokens.sessionGeneration(), before + 1);
    const std::vector<MemoryKeychainStore::Call> expected{
        {Op::remove, QStringLiteral("auth_access_token"), std::nullopt},
        {Op::remove, QStringLiteral("auth_refresh_token"), std::nullopt},
        {Op::remove, QStringLiteral("auth_api_base_url"), std::nullopt},
        {Op::remove, QStringLiteral("auth_user_id"), std::nullopt},
        {Op::remove, QStringLiteral("auth_device_id"), std::nullopt},
        {Op::remove, QStringLiteral("auth_username"), std::nullopt},
    };
    EXPECT_EQ(store.mutations(), expected);
    // These items outlast a sign-out. The push token goes away through its own call,
    // clearVoipPushToken, checked next.
    for (const char* key : {"owner_marker", "pending_invite_token", "pending_add_link", "voip_push_token_last"}) {
        EXPECT_TRUE(item(key)) << key;
    }
    run(tokens.clearVoipPushToken());
    EXPECT_FALSE(item("voip_push_token_last"));
}

TEST_F(TokenStorageTest, SaveProfileTrimsAndLowerCasesOrDeletes) {
    struct Case {
        std::optional<QString> name;
        std::optional<QString> stored;
    };
    // Outer whitespace goes and inner spaces stay: "  Ada Lovelace \t" becomes "ada lovelace". A
    // name that is blank after trimming counts as no name and deletes the item, just like an empty
    // or absent one.
    const Case cases[] = {
        {QStringLiteral("  Ada Lovelace \t"), QStringLiteral("ada lovelace")},
        {QStringLiteral("bob"), QStringLiteral("bob")},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
        // An earlier name is put in place for each row, so a deletion cannot be mistaken for a
        // call that did nothing.
        store.set(QStringLiteral("auth_username"), QStringLiteral("previous"));
        run(tokens.saveProfile(c.name));
        EXPECT_EQ(item("auth_username"), c.stored);
        EXPECT_EQ(run(tokens.getUsername()), c.stored);
    }
}

TEST_F(TokenStorageTest, OwnerMarkerReadsOnlyWellFormedObjects) {
    struct Case {
        const char* stored;
        std::optional<QString> email;
    };
    // Both fields must be present and not null, or the marker reads as absent; malformed text does
    // not throw. A numeric user_id such as 17 is accepted, and an empty email is still a marker,
    // returned as an empty string and not as no value.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {R"(["u","e"])", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"email":"a@b.test"})", std::nullopt},
        {R"({"user_id":"u1"})", std::nullopt},
        {R"({"user_id":null,"email":"a@b.test"})", std::nullopt},
        {R"({"user_id":"u1","email":null})", std::nullopt},
        {R"({"user_id":"u1","email":"a@b.test"})", QStringLiteral("a@b.test")},
        {R"({"user_id":17,"email":"a@b.test"})", QStringLiteral("a@b.test")},
        {R"({"user_id":"u1","email":""})", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<absent>");
        if (c.stored)
            store.set(QStringLiteral("owner_marker"), QString::fromUtf8(c.stored));
        else
            store.clearItems();
        EXPECT_EQ(run(tokens.getOwnerEmail()), c.email);
        // Both getters must agree on whether a marker exists, so the looser cases cannot pass in
        // one and fail in the other.
        const auto marker = run(tokens.getOwnerMarker());
        EXPECT_EQ(marker.has_value(), c.email.has_value());
    }
}

TEST_F(TokenStorageTest, OwnerMarkerIsWrittenAsUserIdThenEmail) {
    run(tokens.saveOwnerMarker(QStringLiteral("me@example.test"), QStringLiteral("u-9")));
    EXPECT_EQ(item("owner_marker"), QStringLiteral(R"({"user_id":"u-9","email":"me@example.test"})"));
    // OwnerMarker takes the email first, the reverse of the JSON order. Both fields are strings,
    // so swapping them would still compile.
    EXPECT_EQ(run(tokens.getOwnerMarker()),
              std::optional<OwnerMarker>(OwnerMarker{QStringLiteral("me@example.test"), QStringLiteral("u-9")}));
    run(tokens.clearOwnerMarker());
    EXPECT_FALSE(item("owner_marker"));
}

TEST_F(TokenStorageTest, ErasePendingMarkSurvivesClearedTokens) {
    EXPECT_FALSE(run(tokens.isErasePending()));
    run(tokens.setErasePending(true));
    EXPECT_EQ(item("erase_pending"), QStringLiteral("true"));
    run(tokens.clearTokens());
    EXPECT_TRUE(run(tokens.isErasePending()));
    // False is stored by removing the item, and an absent item reads as false, as the first check
    // in this test shows.
    run(tokens.setErasePending(false));
    EXPECT_FALSE(item("erase_pending"));
}

TEST_F(TokenStorageTest, DeviceIdParsesOnlyDecimalIntegers) {
    struct Case {
        const char* stored;
        std::optional<int64_t> id;
    };
    // The whole text must be a decimal integer: "12a" gives nothing, not 12. The 20-digit value
    // lies beyond the int64 maximum of 9223372036854775807 and is refused, not wrapped or clamped.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"12", 12},
        {"-3", -3},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "<absent>");
        if (c.stored)
            store.set(QStringLiteral("auth_device_id"), QString::fromLatin1(c.stored));
        else
            store.clearItems();
        EXPECT_EQ(run(tokens.getDeviceId()), c.id);
    }
}

TEST_F(TokenStorageTest, HeldLinksAreWrittenOrDeleted) {
    struct Case {
        std::optional<QString> value;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {QStringLiteral("ABC1234"), QStringLiteral("ABC1234")},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both links start with an old value, so the empty and absent rows prove a deletion.
        store.set(QStringLiteral("pending_invite_token"), QStringLiteral("old"));
        store.set(QStringLiteral("pending_add_link"), QStringLiteral("old"));
        run(tokens.setPendingInviteToken(c.value));
        run(tokens.setPendingAddLink(c.value));
        EXPECT_EQ(run(tokens.getPendingInviteToken()), c.stored);
        EXPECT_EQ(run(tokens.getPendingAddLink()), c.stored);
    }
}

TEST_F(TokenStorageTest, KeychainFailuresReachTheCaller) {
    // A failed read must throw, not come back as an absent token, which a caller could take for
    // being signed out.
    store.failAll(Op::read);
    EXPECT_THROW(run(tokens.getAccessToken()), KeychainError);
    store.failAll(Op::write);
    EXPECT_THROW(run(tokens.saveTokens(QStringLiteral("a"), QStringLiteral("r"))), KeychainError);
    store.failAll(Op::remove);
    EXPECT_THROW(run(tokens.clearTokens()), KeychainError);
    // A failed operation does not hold up the next one on the queue.
    store.failAll(Op::write, false);
    // Only writes work again here; reads and removals are still set to fail. The check below
    // passes regardless because item() looks into the store directly.
    run(tokens.setPendingAddLink(QStringLiteral("bot")));
    EXPECT_EQ(item("pending_add_link"), QStringLiteral("bot"));
}

TEST_F(TokenStorageTest, SignedInDeviceAnswersFromTheKeychain) {
    run(tokens.saveTokens(QStringLiteral("a"), QStringLiteral("r"), QStringLiteral("u7"), 9));
    // Uses the same object through its interface, so the answers come from the items just saved.
    SignedInDevice& device = tokens;
    EXPECT_EQ(run(device.getUserId()), QStringLiteral("u7"));
    EXPECT_EQ(run(device.getDeviceId()), std::optional<int64_t>(9));
}

TEST_F(TokenStorageTest, RecordsTheApiAddressInForceByDefault) {
    // Built without the callable, so the recorded address must come from AppConstants. It shares
    // the fixture's store, which lets item() see the result.
    TokenStorage storage(store);
    run(storage.saveTokens(QStringLiteral("a"), QStringLiteral("r")));
    EXPECT_EQ(item("auth_api_base_url"), AppConstants::resolveApiBaseUrl());
}

TEST_F(TokenStorageTest, KeychainSecretsGoStraightToTheStore) {
    KeychainSecrets secrets(store);
    SecretsStore& s = secrets;
    // An absent secret reads as an empty optional, unlike the failed read at the end of this test,
    // which throws.
    EXPECT_EQ(run(s.read(QStringLiteral("identity_signing_key_b64"))), std::nullopt);
    run(s.write(QStringLiteral("identity_signing_key_b64"), QStringLiteral("a2V5")));
    EXPECT_EQ(run(s.read(QStringLiteral("identity_signing_key_b64"))), QStringLiteral("a2V5"));
    run(s.remove(QStringLiteral("identity_signing_key_b64")));
    // Removing a secret that is already gone must not throw, so callers can repeat a deletion.
    run(s.remove(QStringLiteral("identity_signing_key_b64")));
    EXPECT_FALSE(item("identity_signing_key_b64"));
    store.failAll(Op::read);
    EXPECT_THROW(run(s.read(QStringLiteral("x"))), KeychainError);
}

}  // namespace
}  // namespace kavru::test
