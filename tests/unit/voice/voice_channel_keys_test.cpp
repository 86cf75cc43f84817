/*
 * Checks who is given the own seed, when it changes and which seeds of other members are
 * installed. Tests change the roster or deliver a member's key, move the fake clock with advance()
 * and read the journal by prefix: "key:" for a seed sent out, "own:" for the own seed put to use,
 * "remote:" for a member's seed installed. An arrival steps the present seeds at once, whereas a
 * departure leads to a fresh seed after a delay.
 */
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

class VoiceKeysTest : public VoiceBlocFixture {
public:
    // In "a" with bob (device 7) and carol (device 9), holding their keys.
    void enterWithBobAndCarol() {
        // erin is not in the channel yet; her device is listed so that tests can let her arrive
        // and be sent a key.
        devices.devices = {{"bob", {7}}, {"carol", {9}}, {"erin", {5}}};
        occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice"), voiceFakePerson("bob"),
                                                   voiceFakePerson("carol")};
        enter(QStringLiteral("a"));
        // The keys come after enter(), because those that arrive while out are dropped.
        memberKey(QStringLiteral("bob"), 7, 'p', 0);
        memberKey(QStringLiteral("carol"), 9, 'q', 0);
        journal.clear();
    }
    void memberKey(const QString& user, int64_t device, char seed, int64_t version,
                   const QString& channel = QStringLiteral("a")) {
        signalling.keyEvents.add(calls::VoiceKeyEvent{channel, user, device, voiceFakeSeed(seed), version});
        drain();
    }
};

TEST_F(VoiceKeysTest, JoiningHandsTheOwnSeedToEveryDeviceOfEveryOtherPersonButNotToBots) {
    devices.devices = {{"bob", {7, 8}}, {"carol", {9}}};
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakeBot("dj"),
                                               voiceFakePerson("carol")};
    enter(QStringLiteral("a"));
    // Reads as channel a, seed a at version 0, then each recipient as user/device. alice is the
    // own user and dj a bot, so neither is listed.
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:a@0>bob/7,bob/8,carol/9"}));
}

TEST_F(VoiceKeysTest, AUserWhoseDevicesCannotBeListedGetsNothing) {
    devices.devices = {{"carol", {9}}};
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice"), voiceFakePerson("bob"),
                                               voiceFakePerson("carol")};
    enter(QStringLiteral("a"));
    // bob has no entry in the device list; that must not stop the seed from reaching carol.
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:a@0>carol/9"}));
}

TEST_F(VoiceKeysTest, AMembersSeedIsInstalledOnlyWhenNewerAndOnlyForTheSessionsChannel) {
    struct Case {
        const char* name;
        QString channel;
        int64_t version;
        char seed;
        QStringList installed;
    };
    const std::vector<Case> cases = {
        {"newer", "a", 4, 'r', {"remote:bob:7=r@4"}},
        {"older", "a", 2, 'r', {}},
        {"the same version", "a", 3, 'r', {}},
        {"another channel", "b", 9, 'r', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session forgets the versions of the last one. Without this the version 4 installed
        // by the first row would still be held, and the 3 below would count as old.
        add(VoiceChannelLeaveRequested{});
        enter(QStringLiteral("a"));
        memberKey(QStringLiteral("bob"), 7, 'p', 3);
        journal.clear();
        // Version 3 is held at this point, so 4 is installed while 2 and 3 are not. Version 9 is
        // newer but belongs to channel "b".
        memberKey(QStringLiteral("bob"), 7, c.seed, c.version, c.channel);
        EXPECT_EQ(journalOf("remote:"), c.installed);
    }
}

TEST_F(VoiceKeysTest, KeysArrivingWhileOutAreDropped) {
    memberKey(QStringLiteral("bob"), 7, 'p', 0);
    enter(QStringLiteral("a"));
    // The early key is not kept for the later join either.
    EXPECT_TRUE(journalOf("remote:").isEmpty());
}

TEST_F(VoiceKeysTest, DeparturesAreGatheredForTenSecondsThenTheFreshSeedIsUsedFourSecondsAfterItWentOut) {
    enterWithBobAndCarol();
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice"), voiceFakePerson("bob")};
    occupants.changed.add(QStringLiteral("a"));
    drain();
    advance(5000);
    EXPECT_TRUE(journalOf("key:").isEmpty());
    // With the 5000 ms above this stops one millisecond short of the gathering time, so the next
    // step pins the exact moment.
    advance(VoiceChannelBloc::kRotationGatherMs - 5000 - 1);
    EXPECT_TRUE(journalOf("key:").isEmpty());
    advance(1);
    // Only to the devices whose keys are held, of the people still here.
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:b@1>bob/7"}));
    // The fresh seed has gone out but is not yet used for sending, which gives the others time to
    // install it first.
    advance(VoiceChannelBloc::kRotationApplyMs - 1);
    EXPECT_TRUE(journalOf("own:").isEmpty());
    advance(1);
    EXPECT_EQ(journalOf("own:"), (QStringList{"own:b@1"}));
    // The burst gave one rotation.
    advance(60'000);
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:b@1>bob/7"}));
}

TEST_F(VoiceKeysTest, ADepartureWhileARotationAppliesGetsARotationOfItsOwn) {
    enterWithBobAndCarol();
    roster(QStringLiteral("a"),
           {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakePerson("carol"), voiceFakePerson("erin")});
    // Without her key erin would not be among the recipients of the rotation below, which goes to
    // devices whose keys are held.
    memberKey(QStringLiteral("erin"), 5, 's', 0);
    roster(QStringLiteral("a"), {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakePerson("erin")});
    journal.clear();
    advance(VoiceChannelBloc::kRotationGatherMs);
    // The version is 2 because erin's arrival already stepped the own seed from 0 to 1.
    ASSERT_EQ(journalOf("key:"), (QStringList{"key:a:b@2>bob/7,erin/5"}));
    // erin has just been sent seed b, so it cannot shut her out; a further rotation to seed c has
    // to follow, sent to bob alone.
    roster(QStringLiteral("a"), {voiceFakePerson("alice"), voiceFakePerson("bob")});
    advance(VoiceChannelBloc::kRotationApplyMs);
    EXPECT_EQ(journalOf("own:"), (QStringList{"own:b@2"}));
    advance(VoiceChannelBloc::kRotationGatherMs);
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:b@2>bob/7,erin/5", "key:a:c@3>bob/7"}));
}

TEST_F(VoiceKeysTest, AnArrivalStepsEverySeedOnceAndGetsTheSteppedOwnSeedAtOnce) {
    enterWithBobAndCarol();
    roster(QStringLiteral("a"),
           {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakePerson("carol"), voiceFakePerson("erin")});
    // The fakes show a stepped seed as its capital letter: a at version 0 becomes A at version 1,
    // and the seeds held for bob and carol step the same way.
    EXPECT_EQ(journalOf("own:"), (QStringList{"own:A@1"}));
    EXPECT_EQ(journalOf("remote:"), (QStringList{"remote:bob:7=P@1", "remote:carol:9=Q@1"}));
    // erin is sent the seed as it is after the step, not the earlier one; bob and carol are sent
    // nothing.
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:A@1>erin/5"}));
}

TEST_F(VoiceKeysTest, BotsAreNeverSentTheOwnSeedButANewBotStepsEverySeed) {
    enterWithBobAndCarol();
    roster(QStringLiteral("a"),
           {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakePerson("carol"), voiceFakeBot("dj")});
    EXPECT_EQ(journalOf("own:"), (QStringList{"own:A@1"}));
    EXPECT_TRUE(journalOf("key:").isEmpty());
    EXPECT_EQ(lease().admitted, (calls::OccupantKinds{{"alice", "bob", "carol"}, {"dj"}}));
}

TEST_F(VoiceKeysTest, TheOwnUserDroppedAndListedAgainResendsTheCurrentSeedToEveryone) {
    enterWithBobAndCarol();
    roster(QStringLiteral("a"), {voiceFakePerson("bob"), voiceFakePerson("carol")});
    // The own user missing from the roster is not treated as the others leaving, and nothing is
    // sent yet.
    EXPECT_TRUE(journalOf("key:").isEmpty());
    roster(QStringLiteral("a"), {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakePerson("carol")});
    // The same seed goes out again, still a at version 0: being listed again neither steps nor
    // rotates it.
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:a@0>bob/7,carol/9"}));
}

TEST_F(VoiceKeysTest, ARestartedRoomGetsTheOwnSeedAgainFromEveryone) {
    enterWithBobAndCarol();
    lease().restarts.add(std::monostate{});
    drain();
    EXPECT_EQ(journalOf("key:"), (QStringList{"key:a:a@0>bob/7,carol/9"}));
}

TEST_F(VoiceKeysTest, ARotationDueWhenTheSessionEndsIsAbandoned) {
    enterWithBobAndCarol();
    roster(QStringLiteral("a"), {voiceFakePerson("alice"), voiceFakePerson("bob")});
    add(VoiceChannelLeaveRequested{});
    journal.clear();
    enter(QStringLiteral("a"));
    // The new join sends its own key entry, so the check compares against that and not against an
    // empty list. A timer left over from the first session would add to it.
    const auto afterJoin = journalOf("key:");
    advance(VoiceChannelBloc::kRotationGatherMs + VoiceChannelBloc::kRotationApplyMs);
    EXPECT_EQ(journalOf("key:"), afterJoin);
    EXPECT_TRUE(journalOf("own:").isEmpty());
}

}  // namespace
}  // namespace kavru::voice::test
