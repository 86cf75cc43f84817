/*
 * Exercises DeviceKeyManager and PreKeyTopUp against an in-memory database, keychain and clock.
 * Tests set up a situation by writing keychain items or advancing the clock, call the manager
 * through sync, then look at the returned keys and at what was stored. RecordingKeyApi notes
 * uploads and can refuse them, and HeldSecrets suspends a keychain read so that a test can destroy
 * the owners in the middle of an operation.
 */
#include "crypto_world.h"

#include "core/network/api_exception.h"

#include <gtest/gtest.h>

using namespace kavru;
using namespace kavru::crypto;
using namespace kavru::crypto::test;

namespace {

// keys is built from the four members above it, so it must stay last. Cases that need untouched
// counters and tables make a new Keys.
struct Keys {
    ManualClock clock{1'000'000};
    MemoryDatabase db;
    MemorySecrets secrets;
    FixedDevice device{kAliceId, 1};
    DeviceKeyManager keys{db, secrets, device, clock};
};

class RecordingKeyApi : public KeyApi {
public:
    PrekeyCounts counts{100, 100};
    // Each code is used once: with a single entry the first upload throws and the next one
    // succeeds.
    mutable std::vector<std::string> refusals;  // codes of the next uploads' refusals
    struct Upload {
        bool withPair;
        std::size_t classic, pq;
    };
    mutable std::vector<Upload> uploads;
    QCoro::Task<PrekeyCounts> prekeyCounts() const override { co_return counts; }
    QCoro::Task<PrekeyCounts> uploadBundle(std::vector<Prekey> c, std::vector<Prekey> q,
                                           std::optional<WeeklyPrekeys> pair) const override {
        // Recorded before the refusal check, so refused attempts count as uploads too.
        uploads.push_back({pair.has_value(), c.size(), q.size()});
        if (!refusals.empty()) {
            const QString code = QString::fromStdString(refusals.front());
            refusals.erase(refusals.begin());
            throw ApiException(QStringLiteral("refused"), 409, code);
        }
        co_return PrekeyCounts{};
    }
    QCoro::Task<KeyBundle> fetchBundle(QString user, uint32_t device) const override { throw DeviceGone(user, device); }
};

// Keychain reads of one item wait until the test lets them through.
class HeldSecrets : public MemorySecrets {
public:
    std::string heldKey;
    // Completing this resumes a read of heldKey; reads of other items go straight to the base
    // class.
    Completer<void> gate;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (key.toStdString() == heldKey) {
            auto waiting = gate.future();
            co_await std::move(waiting);
        }
        auto reading = MemorySecrets::read(key);
        co_return co_await std::move(reading);
    }
};

}  // namespace

TEST(DeviceKeys, IdentityLifecycle) {
    Keys k;
    EXPECT_THROW(sync(k.keys.identity()), NoIdentityKey);
    EXPECT_THROW(sync(k.keys.weeklyPrekeysToPublish()), NoIdentityKey);
    IdentityKey id = sync(k.keys.makeIdentity());
    EXPECT_NO_THROW(checkIdentity(id));
    EXPECT_EQ(sync(k.keys.identity()).signature, id.signature);  // deterministic derivation
    EXPECT_EQ(k.secrets.items.count(keychain::kSigningKey), 1u);
    sync(k.keys.makeOneTimePrekeys());
    // Erasing covers both stores: the keychain items and the one-time prekeys in the database.
    sync(k.keys.erase());
    EXPECT_TRUE(k.secrets.items.empty());
    EXPECT_TRUE(k.db.state.oneTime.empty());
    FixedDevice nobody(std::nullopt, std::nullopt);
    DeviceKeyManager unsigned_(k.db, k.secrets, nobody, k.clock);
    // Making an identity works without a signed-in user; only ownDevice, which has to name the
    // user and device, fails.
    sync(unsigned_.makeIdentity());
    try {
        sync(unsigned_.ownDevice());
        FAIL();
    } catch (const CryptoStateError& e) {
        EXPECT_STREQ(e.what(), "this device is not signed in");
    }
}

TEST(DeviceKeys, OneTimePrekeyIds) {
    Keys k;
    sync(k.keys.makeIdentity());
    auto first = sync(k.keys.makeOneTimePrekeys());
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first.front().id, 1u);
    EXPECT_EQ(first.back().id, 100u);
    EXPECT_FALSE(first.front().signature.has_value());
    // The counter holds the next id to give out, not the last one used: ids 1 to 100 leave 101.
    EXPECT_EQ(k.secrets.items[keychain::kNextOneTimeId], "101");
    auto pq = sync(k.keys.makePqOneTimePrekeys());
    IdentityKey id = sync(k.keys.identity());
    // The signature is tied to the slot, so a key signed as a one-time prekey passes here and is
    // refused as a weekly one.
    EXPECT_NO_THROW(checkPrekey(id.signingKey, PrekeySlot::pqOneTimePrekey, pq[3]));
    EXPECT_THROW(checkPrekey(id.signingKey, PrekeySlot::pqWeeklyPrekey, pq[3]), StrictCheckRefused);
    struct Case {
        const char* counter;
        bool allowed;
    };
    // A batch takes 100 ids. From 4294967196 the last is 4294967196 + 99 = 4294967295, the largest
    // 32-bit value; starting one higher would need 4294967296.
    for (const Case c : {Case{"4294967196", true}, Case{"4294967197", false}}) {
        k.secrets.items[keychain::kNextOneTimeId] = c.counter;
        if (c.allowed) {
            auto batch = sync(k.keys.makeOneTimePrekeys());
            EXPECT_EQ(batch.back().id, 4294967295u);
            // The next id no longer fits in 32 bits, so the counter must be kept and read as a
            // wider number.
            EXPECT_EQ(k.secrets.items[keychain::kNextOneTimeId], "4294967296");
        } else {
            try {
                sync(k.keys.makeOneTimePrekeys());
                FAIL();
            } catch (const CryptoStateError& e) {
                EXPECT_STREQ(e.what(), "prekey ids would pass 2^32 - 1");
            }
            // A refused batch leaves the counter as it was.
            EXPECT_EQ(k.secrets.items[keychain::kNextOneTimeId], c.counter);
        }
    }
}

// When the counter cannot be read as a positive number, numbering resumes after the highest stored
// id of that kind, so no stored id is given out twice.
TEST(DeviceKeys, DamagedCounterContinuesAboveTheStoredIds) {
    struct Case {
        const char* name;
        const char* counter;
        bool postQuantum;
    };
    const Case cases[] = {
        {"classic, not a number", "many", false},
        {"classic, zero", "0", false},
        {"classic, empty", "", false},
        {"post-quantum, trailing text", "101x", true},
        {"post-quantum, negative", "-5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys k;
        sync(k.keys.makeIdentity());
        auto make = [&] { return sync(c.postQuantum ? k.keys.makePqOneTimePrekeys() : k.keys.makeOneTimePrekeys()); };
        const char* counter = c.postQuantum ? keychain::kNextPqOneTimeId : keychain::kNextOneTimeId;
        make();
        make();  // ids 1 to 200 are stored
        k.secrets.items[counter] = c.counter;
        // The whole text has to be a number: reading "101x" as 101 would hand out ids 101 to 200
        // again. The batch runs from 201 to 300 and leaves 301.
        const auto next = make();
        EXPECT_EQ(next.front().id, 201u);
        EXPECT_EQ(k.secrets.items[counter], "301");
    }
    // The other kind's ids do not count; nothing stored starts at 1.
    Keys k;
    sync(k.keys.makeIdentity());
    sync(k.keys.makePqOneTimePrekeys());
    k.secrets.items[keychain::kNextOneTimeId] = "garbage";
    EXPECT_EQ(sync(k.keys.makeOneTimePrekeys()).front().id, 1u);
    // The weekly counter continues above every stored pair.
    sync(k.keys.weeklyPrekeysAccepted(*sync(k.keys.weeklyPrekeysToPublish())));
    k.secrets.items[keychain::kNextWeeklyId] = "?";
    // Without a full lifetime passing, the accepted pair would still be current and no new one
    // would be offered.
    k.clock.advance(kWeeklyPrekeyLifetimeMs);
    const auto next = sync(k.keys.weeklyPrekeysToPublish());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->classic.id, 2u);
    EXPECT_EQ(k.secrets.items[keychain::kNextWeeklyId], "3");
}

TEST(DeviceKeys, WeeklyPairLifetime) {
    Keys k;
    sync(k.keys.makeIdentity());
    auto pair = sync(k.keys.weeklyPrekeysToPublish());
    ASSERT_TRUE(pair.has_value());
    // Not accepted yet: offered again unchanged, even a week later.
    k.clock.advance(10 * kWeeklyPrekeyLifetimeMs);
    auto again = sync(k.keys.weeklyPrekeysToPublish());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->classic.publicKey, pair->classic.publicKey);
    EXPECT_EQ(again->postQuantum.signature, pair->postQuantum.signature);
    sync(k.keys.weeklyPrekeysAccepted(*again));
    // Restarts the pair's age at zero, so the ten lifetimes skipped above do not count in the
    // checks below.
    k.secrets.items[keychain::kWeeklyCreatedMs] = std::to_string(k.clock.nowMs());
    // The limit is inclusive: one millisecond short of the lifetime nothing is due, and at exactly
    // the lifetime a new pair is.
    k.clock.advance(kWeeklyPrekeyLifetimeMs - 1);
    EXPECT_FALSE(sync(k.keys.weeklyPrekeysToPublish()).has_value());
    k.clock.advance(1);
    auto next = sync(k.keys.weeklyPrekeysToPublish());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->classic.id, pair->classic.id + 1);
    sync(k.keys.weeklyPrekeysAccepted(*next));
    int replaced = 0;
    // Adds one for each row with a replacement time; the newly accepted pair must not be among
    // them.
    for (const auto& r : k.db.state.weekly) replaced += r.replacedAt.has_value();
    EXPECT_EQ(replaced, 2);  // both halves of the older pair
    // A new identity empties the tables: a new pair whatever the time says.
    sync(k.keys.makeIdentity());
    EXPECT_TRUE(sync(k.keys.weeklyPrekeysToPublish()).has_value());
}

// The accepted device ids run from 0 to 4294967295. The stored value is a 64-bit integer, so -1
// and 4294967296 can be stored and have to be refused rather than wrapped.
TEST(DeviceKeys, OwnDeviceNeedsASignedInUserAndAStoredIdThatIsADeviceId) {
    struct Case {
        std::optional<std::string> user;
        std::optional<int64_t> device;
        bool signedIn;
    };
    const Case cases[] = {
        {kAliceId, 1, true}, {kAliceId, 4294967295, true},    {kAliceId, 0, true},   {std::nullopt, 1, false},
        {"", 1, false},      {kAliceId, std::nullopt, false}, {kAliceId, -1, false}, {kAliceId, 4294967296, false},
    };
    for (const auto& c : cases) {
        Keys k;
        k.device.user = c.user;
        k.device.device = c.device;
        // Made in every case, so that a refusal comes from the sign-in data and not from a missing
        // identity.
        sync(k.keys.makeIdentity());
        const std::string name = c.user.value_or("(none)") + "/" + (c.device ? std::to_string(*c.device) : "(none)");
        if (c.signedIn) {
            const OwnDevice own = sync(k.keys.ownDevice());
            EXPECT_EQ(own.userId, *c.user) << name;
            EXPECT_EQ(int64_t(own.deviceId), *c.device) << name;
        } else {
            EXPECT_THROW(sync(k.keys.ownDevice()), CryptoStateError) << name;
        }
    }
}

// A stock of 20 is enough and 19 is refilled with a batch of 100. No weekly pair has been accepted
// yet in these cases, so the first upload carries one even when the stocks are full.
TEST(DeviceKeys, TopUp) {
    struct Case {
        const char* name;
        PrekeyCounts counts;
        std::vector<std::string> refusals;
        bool result;
        std::size_t uploads;
    };
    const Case cases[] = {
        {"new pair, stocks full", {20, 20}, {}, true, 1},
        {"new pair, classic low", {19, 20}, {}, true, 1},
        {"pair already held", {19, 19}, {"PREKEY_ID_IN_USE"}, true, 2},
        {"other refusal", {19, 19}, {"RATE_LIMITED"}, false, 1},
    };
    for (const auto& c : cases) {
        Keys k;
        RecordingKeyApi api;
        api.counts = c.counts;
        api.refusals = c.refusals;
        sync(k.keys.makeIdentity());
        PreKeyTopUp topUp(api, k.keys);
        EXPECT_EQ(sync(topUp.topUpIfNeeded()), c.result) << c.name;
        ASSERT_EQ(api.uploads.size(), c.uploads) << c.name;
        EXPECT_TRUE(api.uploads[0].withPair) << c.name;
        EXPECT_EQ(api.uploads[0].classic, c.counts.classic <= 19 ? 100u : 0u) << c.name;
        // PREKEY_ID_IN_USE is answered by a second upload without the pair; another refusal ends
        // the top-up after one attempt.
        if (c.uploads == 2) {
            EXPECT_FALSE(api.uploads[1].withPair) << c.name;
        }
        // The pair becomes current once it is accepted. A pair the service already holds counts as
        // accepted, while after RATE_LIMITED it stays pending for a later attempt.
        const bool accepted = k.db.tables().currentWeeklyPrekey(kClassic).has_value();
        EXPECT_EQ(accepted, c.result) << c.name;
    }
    // Nothing to do: false, nothing uploaded.
    Keys k;
    RecordingKeyApi api;
    api.counts = {20, 20};
    sync(k.keys.makeIdentity());
    PreKeyTopUp topUp(api, k.keys);
    EXPECT_TRUE(sync(topUp.topUpIfNeeded()));
    // Dates the accepted pair to now, so neither its age nor the stocks of 20 call for an upload.
    k.secrets.items[keychain::kWeeklyCreatedMs] = std::to_string(k.clock.nowMs());
    EXPECT_FALSE(sync(topUp.topUpIfNeeded()));
    // The one upload is from the first run, which sent the weekly pair.
    EXPECT_EQ(api.uploads.size(), 1u);
    // No identity: false, never a failure.
    Keys none;
    PreKeyTopUp noIdentity(api, none.keys);
    EXPECT_FALSE(sync(noIdentity.topUpIfNeeded()));
}

// The program ends (or the session's services go) while a top-up waits on the
// keychain: the key manager and the top-up are destroyed first. What was
// waiting ends there: no weekly pair is made, nothing is written or uploaded,
// and the caller hears that nothing was published.
TEST(DeviceKeys, ATopUpWhoseOwnersWentEndsWithoutTouchingThem) {
    ManualClock clock{1'000'000};
    MemoryDatabase db;
    HeldSecrets secrets;
    FixedDevice device{kAliceId, 1};
    RecordingKeyApi api;
    auto keys = std::make_unique<DeviceKeyManager>(db, secrets, device, clock);
    sync(keys->makeIdentity());
    auto topUp = std::make_unique<PreKeyTopUp>(api, *keys);
    // Set after the identity is made, so the setup cannot get stuck at a gate that is still
    // closed.
    secrets.heldKey = keychain::kWeeklyCreatedMs;
    // A QCoro task starts running when called, so this one is already suspended at the held read
    // before anything waits for it.
    auto running = topUp->topUpIfNeeded();
    // One more operation queued behind the waiting one.
    auto queued = keys->makeOneTimePrekeys();
    // The top-up goes first because it was built on the key manager. The database, keychain and
    // api are locals that outlive both.
    topUp.reset();
    keys.reset();
    // Opened only after both owners are gone, so the suspended work resumes without them.
    secrets.gate.complete();
    // The two callers learn of it differently: the top-up turns the loss into false, while a
    // direct call to the key manager throws OwnerGone.
    EXPECT_FALSE(sync(std::move(running)));
    EXPECT_THROW(sync(std::move(queued)), OwnerGone);
    EXPECT_TRUE(api.uploads.empty());
    EXPECT_EQ(secrets.items.count(keychain::kWeeklyCreatedMs), 0u);
    EXPECT_EQ(secrets.items.count(keychain::kNextWeeklyId), 0u);
    EXPECT_EQ(secrets.items.count(keychain::kNextOneTimeId), 0u);
    // Checked in the database itself, since the manager no longer exists to be asked.
    EXPECT_FALSE(db.tables().pendingWeeklyPrekey(kClassic).has_value());
    EXPECT_TRUE(db.state.oneTime.empty());
}
