#include "core/calls/voice_key_ledger.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavru::calls {
namespace {

// Seeds in these tests are 32 equal bytes; one ratchet step adds one to each.
SecureBytes ledgerTestSeed(uint8_t value) {
    SecureBytes seed(32);
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = value;
    return seed;
}

// The first byte speaks for the whole seed because the test seeds are uniform. An empty seed gives
// -1, which no byte can equal.
int ledgerTestValue(const SecureBytes& seed) {
    return seed.empty() ? -1 : seed[0];
}

struct LedgerTestRatchet {
    // When set, each step waits for it.
    std::optional<Completer<void>> gate;
    // The value of each seed as it goes in, in call order. It is logged before the wait at the
    // gate, so a step that is still held up already shows here.
    std::vector<int> ratcheted;
    // Counts the steps that got past the gate.
    int finished = 0;
};

// The seed is a by-value parameter, so the coroutine frame owns it and its bytes last through the
// wait at the gate.
VoiceKeyLedger::SeedRatchet ledgerTestRatchetOf(std::shared_ptr<LedgerTestRatchet> state) {
    return [state](SecureBytes seed) -> QCoro::Task<SecureBytes> {
        state->ratcheted.push_back(ledgerTestValue(seed));
        if (state->gate) co_await state->gate->future();
        ++state->finished;
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(seed[i] + 1);
        co_return std::move(seed);
    };
}

// "identity@version=seed" for every stored or reinstalled key.
QStringList ledgerTestKeys(const std::vector<VoiceRemoteKey>& keys) {
    // The ledger's order is kept, so comparing these lists checks the order of the keys as well as
    // their content.
    QStringList out;
    for (const VoiceRemoteKey& key : keys) {
        out.push_back(QStringLiteral("%1@%2=%3").arg(key.identity).arg(key.keyVersion).arg(ledgerTestValue(key.seed)));
    }
    return out;
}

class VoiceKeyLedgerTest : public test::LoopTest {
protected:
    std::shared_ptr<LedgerTestRatchet> ratchet = std::make_shared<LedgerTestRatchet>();
    // Has to stay below ratchet: members are initialized in the order of declaration, and this
    // initializer reads it.
    std::unique_ptr<VoiceKeyLedger> ledger = std::make_unique<VoiceKeyLedger>(ledgerTestRatchetOf(ratchet));

    // Enters a key by the same call as a received one. ASSERT_TRUE returns only from this helper,
    // so the calling test goes on after a failure.
    void holdKey(const QString& identity, int64_t version, uint8_t seed) {
        ASSERT_TRUE(ledger->remoteKey(identity, version, ledgerTestSeed(seed)).has_value());
    }
    // Runs the roster change to its end. Tests that hold the gate call rosterChanged themselves,
    // since they must act while the task is pending.
    VoiceKeyPlan roster(const QStringList& occupants, const QStringList& bots = {}) {
        return runTask(ledger->rosterChanged(occupants, bots));
    }
};

// The bot is left out and the second "ann" is folded into the first. The second call names only
// cid, because ann and bob were handed the seed by the first. Joining does not ratchet: the
// version stays 0 and newcomers get the seed as it is.
TEST_F(VoiceKeyLedgerTest, JoinedHandsTheSeedToEveryPersonNotYetKeyed) {
    ledger->useOwnSeed(ledgerTestSeed(1));
    VoiceKeyPlan first = ledger->joined({"ann", "bot", "bob", "ann"}, {"bot"});
    EXPECT_EQ(first.sendToUsers, (QStringList{"ann", "bob"}));
    EXPECT_FALSE(first.ownChanged);
    EXPECT_EQ(first.keyVersion, 0);
    EXPECT_TRUE(first.sendToDevices.isEmpty());
    VoiceKeyPlan again = ledger->joined({"ann", "bob", "cid"}, {});
    EXPECT_EQ(again.sendToUsers, QStringList{"cid"});
    EXPECT_TRUE(ratchet->ratcheted.empty());
}

// Starting from: own seed 10, people ann and bob keyed, bot "bot" in the
// room, keys held for ann:1 (v3, seed 30), bob:2 (v0, seed 40), bot:7 (v1, 50).
TEST_F(VoiceKeyLedgerTest, RosterChanges) {
    struct Case {
        const char* name;
        QStringList occupants;
        QStringList bots;
        bool ownChanged;
        int64_t version;
        QStringList sendToUsers;
        QStringList reinstall;
        QStringList heldAfter;
        bool departed;
    };
    // One ratchet raises seed and version together: ann:1 goes from version 3 with seed 30 to
    // version 4 with seed 31.
    const QStringList all{"ann:1@4=31", "bob:2@1=41", "bot:7@2=51"};
    // An arrival, be it a person or a bot, ratchets the own seed and the held keys of those who
    // stay. A departure alone only drops the keys of whoever left, and departed() is set for a
    // person but not for a bot. When both happen at once, ann's key is gone from the reinstall
    // list too.
    const std::vector<Case> cases{
        {"nothing changed",
         {"ann", "bob", "bot"},
         {"bot"},
         false,
         0,
         {},
         {},
         {"ann:1@3=30", "bob:2@0=40", "bot:7@1=50"},
         false},
        {"a person leaves: nothing ratchets",
         {"ann", "bot"},
         {"bot"},
         false,
         0,
         {},
         {},
         {"ann:1@3=30", "bot:7@1=50"},
         true},
        {"a bot leaves: its key goes, nobody departed",
         {"ann", "bob"},
         {},
         false,
         0,
         {},
         {},
         {"ann:1@3=30", "bob:2@0=40"},
         false},
        {"a person arrives: everything ratchets",
         {"ann", "cid", "bob", "bot"},
         {"bot"},
         true,
         1,
         {"cid"},
         all,
         all,
         false},
        {"a new bot alone ratchets but is sent nothing",
         {"ann", "bob", "bot", "b2"},
         {"bot", "b2"},
         true,
         1,
         {},
         all,
         all,
         false},
        {"arrival and departure together",
         {"cid", "bob", "bot"},
         {"bot"},
         true,
         1,
         {"cid"},
         {"bob:2@1=41", "bot:7@2=51"},
         {"bob:2@1=41", "bot:7@2=51"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are made anew for each case, as the ledger's callback is tied to the state it was
        // built with.
        ratchet = std::make_shared<LedgerTestRatchet>();
        ledger = std::make_unique<VoiceKeyLedger>(ledgerTestRatchetOf(ratchet));
        ledger->useOwnSeed(ledgerTestSeed(10));
        ledger->joined({"ann", "bob", "bot"}, {"bot"});
        holdKey("ann:1", 3, 30);
        holdKey("bob:2", 0, 40);
        holdKey("bot:7", 1, 50);

        const VoiceKeyPlan plan = roster(c.occupants, c.bots);
        EXPECT_EQ(plan.ownChanged, c.ownChanged);
        EXPECT_EQ(plan.keyVersion, c.version);
        EXPECT_EQ(ledger->ownVersion(), c.version);
        EXPECT_EQ(ledgerTestValue(*ledger->ownSeed()), c.ownChanged ? 11 : 10);
        EXPECT_EQ(plan.sendToUsers, c.sendToUsers);
        EXPECT_TRUE(plan.sendToDevices.isEmpty());
        EXPECT_EQ(ledgerTestKeys(plan.reinstall), c.reinstall);
        EXPECT_EQ(ledgerTestKeys(ledger->remoteKeys()), c.heldAfter);
        EXPECT_EQ(ledger->departed(), c.departed);
        // The formula can leave out reinstall because in this table keys are reinstalled only
        // where the own seed changed as well.
        EXPECT_EQ(plan.isEmpty(), !c.ownChanged && c.sendToUsers.isEmpty());
    }
}

// The bot's arrival brings version 1, its second listing changes nothing, and cid brings version
// 2. phantomDeparture names the keyed people without touching the own seed, so it serves here to
// show who is keyed.
TEST_F(VoiceKeyLedgerTest, BotsNeverBecomeKeyedAndAnArrivalOnlyRatchetsOnce) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    roster({"ann", "bot"}, {"bot"});
    // The same bot again is no arrival.
    EXPECT_TRUE(roster({"ann", "bot"}, {"bot"}).isEmpty());
    EXPECT_EQ(ledger->ownVersion(), 1);
    EXPECT_EQ(ledger->phantomDeparture().sendToUsers, QStringList{"ann"});
    roster({"ann", "bot", "cid"}, {"bot"});
    EXPECT_EQ(ledger->ownVersion(), 2);
    EXPECT_EQ(ledger->phantomDeparture().sendToUsers, (QStringList{"ann", "cid"}));
    EXPECT_FALSE(ledger->phantomDeparture().ownChanged);
}

// A rotation takes the given seed as it is, so 90 stays 90, while the version still goes from 0 to
// 1. It is addressed to devices whose keys are held: bob:2 went with bob's departure, bot:7
// belongs to a bot, and dan has no held device yet. What remains is ann:1 and ann:3.
TEST_F(VoiceKeyLedgerTest, RotationGoesOnlyToHeldDevicesOfRemainingPeople) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann", "bob", "bot", "dan"}, {"bot"});
    holdKey("ann:1", 0, 30);
    holdKey("bob:2", 0, 40);
    holdKey("bot:7", 0, 50);
    holdKey("ann:3", 0, 60);
    roster({"ann", "bot", "dan"}, {"bot"});
    ASSERT_TRUE(ledger->departed());

    const VoiceKeyPlan plan = ledger->rotate(ledgerTestSeed(90), {"ann", "bot", "dan"}, {"bot"});
    EXPECT_TRUE(plan.ownChanged);
    EXPECT_EQ(plan.keyVersion, 1);
    EXPECT_EQ(plan.sendToDevices, (QStringList{"ann:1", "ann:3"}));
    EXPECT_TRUE(plan.sendToUsers.isEmpty());
    EXPECT_TRUE(plan.reinstall.empty());
    // The rotation answers the departure, so the flag is cleared.
    EXPECT_FALSE(ledger->departed());
    EXPECT_EQ(ledgerTestValue(*ledger->ownSeed()), 90);
    EXPECT_EQ(ledgerTestKeys(ledger->remoteKeys()), (QStringList{"ann:1@0=30", "bot:7@0=50", "ann:3@0=60"}));
    // dan still counts as keyed although the rotation had no device of his to address.
    EXPECT_EQ(ledger->phantomDeparture().sendToUsers, (QStringList{"ann", "dan"}));

    // dan's key lands late: dan gets the fresh seed, once; bots and unknown
    // users never do.
    const std::vector<std::pair<QString, QStringList>> landings{
        {"dan:4", {"dan:4"}}, {"dan:4", {}}, {"ann:1", {}}, {"bot:7", {}}, {"eve:1", {}}};
    // ann:1 gets nothing because the rotation already included it. The version is 1 even in plans
    // that send nothing.
    for (const auto& [identity, devices] : landings) {
        SCOPED_TRACE(identity.toStdString());
        const VoiceKeyPlan landed = ledger->keyLanded(identity);
        EXPECT_EQ(landed.sendToDevices, devices);
        EXPECT_EQ(landed.keyVersion, 1);
        EXPECT_TRUE(landed.sendToUsers.isEmpty());
    }
}

// Late devices are served only after a rotation. Without one the plan is empty, whether the key is
// held (ann:1) or not (ann:2).
TEST_F(VoiceKeyLedgerTest, KeyLandedBeforeAnyRotationPlansNothing) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    holdKey("ann:1", 0, 30);
    EXPECT_TRUE(ledger->keyLanded("ann:1").isEmpty());
    EXPECT_TRUE(ledger->keyLanded("ann:2").isEmpty());
}

// Until rotationSettled is called, the plan of an arrival names the newcomer by user and also the
// rotation's devices. The rotation sets seed 90 at version 1, and eve's arrival ratchets that to
// 91 at version 2, so ann:1 needs the newer seed as well.
TEST_F(VoiceKeyLedgerTest, AnArrivalWhileRotatingResendsToTheRotationsStillKeyedRecipients) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann", "bob", "cid"}, {});
    holdKey("ann:1", 0, 30);
    holdKey("bob:2", 0, 40);
    roster({"ann", "bob"});
    ledger->rotate(ledgerTestSeed(90), {"ann", "bob"}, {});
    holdKey("bob:5", 0, 70);
    ledger->keyLanded("bob:5");
    // bob leaves while the rotation is unsettled, so neither bob:2 nor bob:5 may turn up in the
    // later plans.
    roster({"ann"});

    VoiceKeyPlan plan = roster({"ann", "eve"});
    EXPECT_EQ(plan.sendToUsers, QStringList{"eve"});
    EXPECT_EQ(plan.sendToDevices, QStringList{"ann:1"});
    EXPECT_EQ(plan.keyVersion, 2);
    EXPECT_EQ(ledgerTestValue(*ledger->ownSeed()), 91);

    // bob coming back is a newcomer: he is sent to by user, not by device.
    plan = roster({"ann", "eve", "bob"});
    EXPECT_EQ(plan.sendToUsers, QStringList{"bob"});
    EXPECT_EQ(plan.sendToDevices, QStringList{"ann:1"});

    // From here on an arrival concerns the newcomer alone, and ann:1 is no longer named.
    ledger->rotationSettled();
    plan = roster({"ann", "eve", "bob", "fay"});
    EXPECT_EQ(plan.sendToUsers, QStringList{"fay"});
    EXPECT_TRUE(plan.sendToDevices.isEmpty());
}

// A received key wins if its version is higher, or if it is equal and the held key came from a
// local ratchet. Version 4 with seed 40 ratchets to version 5 with 41, which the received 77 at
// version 5 replaces. A second copy at version 5 is then refused, as the held one is no longer a
// local result. The next ratchet gives version 6 with 78, and version 5 is now too old.
TEST_F(VoiceKeyLedgerTest, ReceivedKeysReplaceOnlyOlderOrLocallyRatchetedOnes) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    struct Step {
        const char* name;
        // Ratchet everything first (an arrival of a bot).
        bool ratchetFirst;
        int64_t version;
        uint8_t seed;
        bool accepted;
        const char* heldAfter;
    };
    const std::vector<Step> steps{
        {"an unknown device is taken", false, 2, 20, true, "ann:1@2=20"},
        {"the same version again is ignored", false, 2, 25, false, "ann:1@2=20"},
        {"an older version is ignored", false, 1, 25, false, "ann:1@2=20"},
        {"a newer version replaces", false, 4, 40, true, "ann:1@4=40"},
        {"the sender's own copy replaces the local ratchet", true, 5, 77, true, "ann:1@5=77"},
        {"a second copy of that version is ignored", false, 5, 78, false, "ann:1@5=77"},
        {"after another ratchet an older version is still ignored", true, 5, 79, false, "ann:1@6=78"},
    };
    int bots = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.ratchetFirst) {
            QStringList occupants{"ann"};
            QStringList botIds;
            // The list of bots grows by one each time and keeps the earlier ones. Naming the same
            // bot again would be no arrival and would ratchet nothing.
            ++bots;
            for (int i = 0; i < bots; ++i) botIds.push_back(QStringLiteral("bot%1").arg(i));
            occupants.append(botIds);
            roster(occupants, botIds);
        }
        const std::optional<VoiceRemoteKey> key = ledger->remoteKey("ann:1", step.version, ledgerTestSeed(step.seed));
        ASSERT_EQ(key.has_value(), step.accepted);
        if (key) {
            EXPECT_EQ(key->keyVersion, step.version);
            EXPECT_EQ(ledgerTestValue(key->seed), step.seed);
        }
        EXPECT_EQ(ledgerTestKeys(ledger->remoteKeys()), QStringList{step.heldAfter});
    }
}

// The result of a ratchet counts only if its input is still the own seed. The step reads 10 and
// waits, the rotation puts 90 in its place at version 1, and the outcome of 10 is dropped. The
// ratchet then runs on 90, which gives 91 at version 2.
TEST_F(VoiceKeyLedgerTest, AnOwnSeedReplacedDuringTheRatchetIsRatchetedInstead) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    ratchet->gate.emplace();
    QCoro::Task<VoiceKeyPlan> arrival = ledger->rosterChanged({"ann", "bob"}, {});
    // Lets the task get as far as the gate, so that seed 10 has been read before the rotation.
    drain();
    ledger->rotate(ledgerTestSeed(90), {"ann"}, {});
    ratchet->gate->complete();
    const VoiceKeyPlan plan = runTask(std::move(arrival));
    EXPECT_EQ(ratchet->ratcheted, (std::vector<int>{10, 90}));
    EXPECT_EQ(ledgerTestValue(*ledger->ownSeed()), 91);
    EXPECT_EQ(ledger->ownVersion(), 2);
    EXPECT_EQ(plan.keyVersion, 2);
    EXPECT_TRUE(plan.ownChanged);
    EXPECT_EQ(plan.sendToUsers, QStringList{"bob"});
}

// The ratchet of ann:1 starts from seed 30, but version 3 with seed 60 comes in before it ends.
// The late result must not overwrite it, and ann:1 is left out of the reinstall list. bob:2 was
// not touched and goes on to version 1 with 41.
TEST_F(VoiceKeyLedgerTest, ARemoteKeyReplacedDuringTheRatchetIsKept) {
    holdKey("ann:1", 0, 30);
    holdKey("bob:2", 0, 40);
    ledger->joined({"ann", "bob"}, {});
    ratchet->gate.emplace();
    QCoro::Task<VoiceKeyPlan> arrival = ledger->rosterChanged({"ann", "bob", "cid"}, {});
    drain();
    ASSERT_TRUE(ledger->remoteKey("ann:1", 3, ledgerTestSeed(60)).has_value());
    ratchet->gate->complete();
    const VoiceKeyPlan plan = runTask(std::move(arrival));
    // No own seed was set in this test, so there is none to change, yet the held keys are
    // ratcheted all the same.
    EXPECT_FALSE(plan.ownChanged);
    EXPECT_EQ(ledgerTestKeys(plan.reinstall), QStringList{"bob:2@1=41"});
    EXPECT_EQ(ledgerTestKeys(ledger->remoteKeys()), (QStringList{"ann:1@3=60", "bob:2@1=41"}));
    // ann's key came from ann, so an equal version is not taken again.
    EXPECT_FALSE(ledger->remoteKey("ann:1", 3, ledgerTestSeed(61)).has_value());
}

// Whoever waits for the plan gets OwnerGone instead. The step held at the gate still runs to its
// end, which the count of 1 shows, and the test's own pointer keeps the gate usable after the
// ledger is gone.
TEST_F(VoiceKeyLedgerTest, ALedgerDroppedDuringTheRatchetEndsTheStepQuietly) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    ratchet->gate.emplace();
    QCoro::Task<VoiceKeyPlan> arrival = ledger->rosterChanged({"ann", "bob"}, {});
    drain();
    ledger.reset();
    ratchet->gate->complete();
    EXPECT_THROW(runTask(std::move(arrival)), OwnerGone);
    EXPECT_EQ(ratchet->finished, 1);
}

// A roster change ratchets the keys held when it began. cid:1 comes in while the step waits and
// must stay at version 0 with seed 70; ratcheting it too would make it 71 at version 1. Only ann:1
// is reinstalled.
TEST_F(VoiceKeyLedgerTest, AKeyArrivingDuringTheRatchetIsNotRatchetedAgain) {
    ledger->useOwnSeed(ledgerTestSeed(10));
    ledger->joined({"ann"}, {});
    holdKey("ann:1", 0, 30);
    ratchet->gate.emplace();
    QCoro::Task<VoiceKeyPlan> arrival = ledger->rosterChanged({"ann", "cid"}, {});
    drain();
    ASSERT_TRUE(ledger->remoteKey("cid:1", 0, ledgerTestSeed(70)).has_value());
    ratchet->gate->complete();
    const VoiceKeyPlan plan = runTask(std::move(arrival));
    EXPECT_EQ(ledgerTestKeys(plan.reinstall), QStringList{"ann:1@1=31"});
    EXPECT_EQ(ledgerTestKeys(ledger->remoteKeys()), (QStringList{"ann:1@1=31", "cid:1@0=70"}));
}

// Later colons are ignored, a text without a colon is returned whole, and a leading colon gives an
// empty user.
TEST(VoiceIdentityUserTest, IsTheTextBeforeTheFirstColon) {
    EXPECT_EQ(voiceIdentityUser("ann:2"), "ann");
    EXPECT_EQ(voiceIdentityUser("ann:2:3"), "ann");
    EXPECT_EQ(voiceIdentityUser("ann"), "ann");
    EXPECT_EQ(voiceIdentityUser(":2"), "");
}

}  // namespace
}  // namespace kavru::calls
