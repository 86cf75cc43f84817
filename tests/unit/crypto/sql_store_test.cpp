// The encryption layer over the real local database.

#include "core/crypto/sender_key_crypto.h"
#include "core/crypto/store/sql_crypto_tables.h"

#include "crypto_world.h"
#include "platform/keychain/memory_keychain_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// One device with its own database file in a temporary directory. Member order matters: the
// directory comes before the database, so it is removed after the database is destroyed, and the
// key manager, sessions and chat are built from the members above them.
struct SqlDevice {
    std::string userId;
    uint32_t deviceId;
    ManualClock clock{1'700'000'000'000};
    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    storage::AppDatabase appDb{Clock::system(), keychain, {}, storage::AppDatabaseOptions{dir.path()}};
    AppDatabaseCrypto db{appDb};
    MemorySecrets secrets;
    FixedDevice signedIn;
    DeviceKeyManager keys;
    RatchetSessions sessions;
    ChatCrypto chat;

    SqlDevice(std::string user, uint32_t device, FakeKeyApi& api)
        : userId(user),
          deviceId(device),
          signedIn(user, device),
          keys(db, secrets, signedIn, clock),
          sessions(db, keys, clock),
          chat(db, api, sessions, nullptr, [](const std::string&) {}) {
        // The layers above are only wired together by the initializer list. The database has to be
        // open before the first key is made or read, so it happens here.
        sync(appDb.open());
    }
    void publish(FakeKeyApi& api) {
        Published p;
        p.identity = sync(keys.makeIdentity());
        // The result is optional and is dereferenced below without a check, so this helper relies
        // on a weekly pair being due, as it is on a new device.
        p.weekly = sync(keys.weeklyPrekeysToPublish());
        sync(keys.weeklyPrekeysAccepted(*p.weekly));
        p.oneTime = sync(keys.makeOneTimePrekeys());
        p.pqOneTime = sync(keys.makePqOneTimePrekeys());
        api.devices[{userId, deviceId}] = p;
    }
    Bytes sealTo(const SqlDevice& peer, const Bytes& payload) {
        return sync(chat.encryptBytes(peer.userId, peer.deviceId, PayloadKind::directMessage, payload)).first;
    }
    Bytes open(const SqlDevice& from, const Bytes& bytes) {
        Delivery d;
        d.fromUser = from.userId;
        d.fromDevice = from.deviceId;
        // The type is taken from the first byte, so the message must not be empty.
        d.msgType = bytes[0];
        return sync(chat.decryptToBytes(d, bytes));
    }
    int64_t count(const char* table) {
        // The table name is joined into the statement as text, so pass a literal. COUNT(*) yields
        // a row even for an empty table, which is why the result can be dereferenced.
        return sync(appDb.run(
            [table](storage::Conn& c) { return *c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM ") + table); }));
    }
};

}  // namespace

TEST(SqlStore, SessionsOverTheLocalDatabase) {
    FakeKeyApi api;
    SqlDevice alice(kAliceId, 1, api), bob(kBobId, 2, api);
    alice.publish(api);
    bob.publish(api);
    // That is 100 of each kind in one table. The first open uses one classic and one post-quantum
    // prekey, which leaves 198.
    EXPECT_EQ(bob.count("one_time_prekeys"), 200);
    std::vector<Bytes> m;
    for (int i = 0; i < 5; ++i) m.push_back(alice.sealTo(bob, Bytes{uint8_t(i)}));
    // The last of five messages arrives first. Bob starts the session from it and stores keys for
    // the four he skipped; each late message then takes its key out again, until the table is
    // empty.
    EXPECT_EQ(bob.open(alice, m[4]), Bytes{4});
    EXPECT_EQ(bob.count("skipped_message_keys"), 4);
    EXPECT_EQ(bob.count("one_time_prekeys"), 198);
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(bob.open(alice, m[static_cast<std::size_t>(i)]), Bytes{uint8_t(i)});
    EXPECT_EQ(bob.count("skipped_message_keys"), 0);
    EXPECT_EQ(reasonOf([&] { bob.open(alice, m[2]); }), "repeat");
    Bytes reply = bob.sealTo(alice, bytesOf("r"));
    EXPECT_EQ(alice.open(bob, reply), bytesOf("r"));
    Bytes tampered = alice.sealTo(bob, bytesOf("t"));
    tampered.back() ^= 1;
    EXPECT_EQ(reasonOf([&] { bob.open(alice, tampered); }), "aead");
    EXPECT_EQ(bob.count("key_pins"), 1);
    EXPECT_EQ(bob.count("opened_first_messages"), 1);
    // A new session retires the old one; five retired ones at most.
    KeyBundle bundle = api.bundleOf(api.devices[{kBobId, 2}]);
    for (int i = 0; i < 7; ++i) sync(alice.sessions.startTo(kBobId, 2, bundle));
    // The first session plus seven starts would make eight rows; one active and five retired stay.
    EXPECT_EQ(alice.count("ratchet_sessions"), 6);
}

TEST(SqlStore, DamagedCountersContinueAboveTheStoredIds) {
    FakeKeyApi api;
    SqlDevice alice(kAliceId, 1, api);
    alice.publish(api);  // weekly pair 1, one-time prekeys 1 to 100 of each kind
    for (const char* counter : {keychain::kNextOneTimeId, keychain::kNextPqOneTimeId, keychain::kNextWeeklyId}) {
        // With unreadable counters the next id has to come from the stored keys. Starting again at
        // 1 would give new keys the ids that peers may still name in messages on the way.
        alice.secrets.items[counter] = "damaged";
    }
    EXPECT_EQ(sync(alice.keys.makeOneTimePrekeys()).front().id, 101u);
    EXPECT_EQ(sync(alice.keys.makePqOneTimePrekeys()).front().id, 101u);
    // A weekly pair is offered again once it has aged, so the clock moves by a full lifetime.
    // Without that, the result could be empty and there would be no id to check.
    alice.clock.advance(kWeeklyPrekeyLifetimeMs);
    alice.secrets.items[keychain::kWeeklyCreatedMs] = "0";
    const auto next = sync(alice.keys.weeklyPrekeysToPublish());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->classic.id, 2u);
}

TEST(SqlStore, SenderKeysOverTheLocalDatabase) {
    FakeKeyApi api;
    SqlDevice alice(kAliceId, 1, api), bob(kBobId, 2, api);
    alice.publish(api);
    bob.publish(api);
    struct AnyGroup : ScopeResolver {
        std::optional<ScopeKind> kindOf(const std::string&) override { return ScopeKind::group; }
    } scopes;
    ManualClock tenMs(10);
    SenderKeyCrypto aliceKeys(alice.db, alice.signedIn, scopes, alice.chat, tenMs);
    SenderKeyCrypto bobKeys(bob.db, bob.signedIn, scopes, bob.chat, tenMs);
    const std::string scope = "11111111-2222-4333-8444-555555555555";
    std::vector<SealTarget> to{{2, kBobId}};
    std::vector<std::pair<Bytes, Bytes>> sent;  // (sealed hand-out, message)
    for (int i = 0; i < 4; ++i) {
        SenderKeyLock lock = sync(aliceKeys.lockForSend(ScopeKind::group, scope, Bytes{uint8_t(i)}, to));
        Bytes sealedHandOut;
        // The key needs handing to Bob just once, so the list is filled for message 0 and empty
        // for the next three. Their sealed hand-out stays empty, and they are opened with none.
        if (!lock.handOutTo.empty()) {
            sealedHandOut = sync(alice.chat.encryptBytes(kBobId, 2, PayloadKind::keyHandOut, lock.keyHandOut)).first;
        }
        sent.emplace_back(sealedHandOut, lock.message);
    }
    EXPECT_EQ(alice.count("sender_key_handed_to"), 1);
    ScopeDelivery d{ScopeKind::group, scope, kAliceId, 1, 12};
    EXPECT_EQ(sync(bobKeys.open(d, sent[0].second, std::string("m0"), sent[0].first)), Bytes{0});
    // Jumping from message 0 to 3 stores the keys of 1 and 2. Opening message 1 then uses up one
    // of them and leaves one.
    EXPECT_EQ(sync(bobKeys.open(d, sent[3].second, std::string("m3"), std::nullopt)), Bytes{3});
    EXPECT_EQ(bob.count("skipped_message_keys"), 2);
    EXPECT_EQ(sync(bobKeys.open(d, sent[1].second, std::string("m1"), std::nullopt)), Bytes{1});
    EXPECT_EQ(bob.count("skipped_message_keys"), 1);
    EXPECT_EQ(reasonOf([&] { sync(bobKeys.open(d, sent[3].second, std::string("m3"), std::nullopt)); }), "repeat");
    sync(aliceKeys.markMustRenew(scope));
    SenderKeyLock renewed = sync(aliceKeys.lockForSend(ScopeKind::group, scope, Bytes{9}, to));
    // Renewing makes a new sender key, which Bob does not have yet, so he is due a hand-out again.
    // The table still has one row: the new key takes the old one's place.
    EXPECT_EQ(renewed.handOutTo.size(), 1u);
    EXPECT_EQ(alice.count("sender_keys"), 1);
}
