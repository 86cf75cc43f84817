/*
 * Checks the media controls of a session: mute and deafen, the camera and screen sharing. A test
 * enters a channel, sends the user's requests as events and compares the resulting state, and
 * often the order of the journal entries, with what is expected. Gates on the fake lease hold a
 * call half done, which shows what a second request, a leave or the controller's destruction does
 * meanwhile. Failures are scripted on the fakes: camera flags on a lease after entering, share
 * flags on the runners before entering.
 */
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

class VoiceMediaTest : public VoiceBlocFixture {
public:
    // Fixes the quality at clear, so tests vary just the refusal's home and the source. The test
    // about asking for the same quality counts on clear being the running one.
    void shareFrom(ShareRefusalHome home, const QString& source = QStringLiteral("0")) {
        add(VoiceChannelShareRequested{source, false, ShareQuality::clear, home});
    }
};

TEST_F(VoiceMediaTest, UndeafeningRestoresTheMuteHeldBefore) {
    for (const bool mutedBefore : {false, true}) {
        SCOPED_TRACE(mutedBefore);
        add(VoiceChannelLeaveRequested{});
        enter(QStringLiteral("a"));
        if (mutedBefore) add(VoiceChannelMuteToggled{});
        add(VoiceChannelDeafenToggled{});
        EXPECT_TRUE(now().isDeafened);
        // Deafening mutes as well, and the earlier mute is remembered: off before gives off again
        // after undeafening, on gives on.
        EXPECT_TRUE(now().isMuted);
        add(VoiceChannelDeafenToggled{});
        EXPECT_FALSE(now().isDeafened);
        EXPECT_EQ(now().isMuted, mutedBefore);
    }
}

TEST_F(VoiceMediaTest, MuteWhileDeafenedHearsAndSpeaksAgainInOneStep) {
    enter(QStringLiteral("a"));
    add(VoiceChannelMuteToggled{});
    add(VoiceChannelDeafenToggled{});
    journal.clear();
    // The mute held before deafening is on, so the deafen button would leave the microphone muted.
    // The mute button clears both instead, hearing first.
    add(VoiceChannelMuteToggled{});
    EXPECT_EQ(journal, (QStringList{"hearing:on", "mic:open"}));
    EXPECT_FALSE(now().isDeafened);
    EXPECT_FALSE(now().isMuted);
}

TEST_F(VoiceMediaTest, UndeafeningWhileServerMutedKeepsTheMicrophoneMuted) {
    enter(QStringLiteral("a"));
    add(VoiceChannelDeafenToggled{});
    roster(QStringLiteral("a"), {voiceFakePerson("alice", true)});
    // The mute from before deafening was off, yet the server's mute, which arrived meanwhile, wins
    // over restoring it.
    add(VoiceChannelDeafenToggled{});
    EXPECT_FALSE(now().isDeafened);
    EXPECT_TRUE(now().isMuted);
    // And the mute button does nothing meanwhile.
    add(VoiceChannelMuteToggled{});
    EXPECT_TRUE(now().isMuted);
}

TEST_F(VoiceMediaTest, ASecondDeafenWhileOneIsAppliedIsIgnored) {
    auto& held = enter(QStringLiteral("a"));
    // Emplaced after entering, so the join is not held up. The first toggle is stuck in setMuted()
    // when the second comes; had that one been taken as an undeafen, the journal would also hold
    // "hearing:on".
    held.muteGate.emplace();
    add(VoiceChannelDeafenToggled{});
    add(VoiceChannelDeafenToggled{});
    held.muteGate->complete();
    drain();
    EXPECT_TRUE(now().isDeafened);
    EXPECT_EQ(journalOf("hearing:"), (QStringList{"hearing:deaf"}));
}

TEST_F(VoiceMediaTest, InTheRejoinWindowTheControlsChangeOnlyTheStateAndTheRejoinFollowsThem) {
    enter(QStringLiteral("a"));
    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs);
    ASSERT_TRUE(now().isReconnecting);
    journal.clear();
    add(VoiceChannelDeafenToggled{});
    EXPECT_TRUE(now().isDeafened);
    EXPECT_TRUE(now().isMuted);
    // During the window the change is kept in the state alone; the rejoin below then applies it to
    // the new lease.
    EXPECT_TRUE(journal.isEmpty());
    socketConnected(true);
    lease().upDone.complete();
    drain();
    EXPECT_EQ(journal.mid(0, 3), (QStringList{"take:a@0=b", "hearing:deaf", "mic:muted"}));
    EXPECT_TRUE(now().isDeafened);
}

TEST_F(VoiceMediaTest, TheCameraAnswersWithItsRefusal) {
    struct Case {
        const char* name;
        bool denied;
        bool fails;
        LocalCameraState camera;
    };
    const std::vector<Case> cases = {
        {"started", false, false, {true, false, std::nullopt, CameraFacing::front}},
        {"not allowed", true, false, {false, false, CameraRefusal::denied, std::nullopt}},
        {"failed", false, true, {false, false, CameraRefusal::failed, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        auto& held = enter(QStringLiteral("a"));
        // Each row's join makes a new lease with its flags off, so they are set after entering and
        // before the toggle.
        held.cameraDenied = c.denied;
        held.cameraFails = c.fails;
        add(VoiceChannelCameraToggled{});
        EXPECT_EQ(now().camera, c.camera);
    }
}

TEST_F(VoiceMediaTest, ACameraStillStartingIgnoresTogglesAndALeaveDropsItsResult) {
    auto& held = enter(QStringLiteral("a"));
    held.cameraGate.emplace();
    add(VoiceChannelCameraToggled{});
    add(VoiceChannelCameraToggled{});
    EXPECT_EQ(journalOf("camera:"), (QStringList{"camera:start"}));
    EXPECT_TRUE(now().camera.starting);
    add(VoiceChannelLeaveRequested{});
    // The start now succeeds for a lease that was already left, and its result must not put a
    // camera into the empty state. The held reference stays good because the fake rooms keep their
    // leases.
    held.cameraGate->complete();
    drain();
    EXPECT_EQ(now(), VoiceChannelState{});
}

TEST_F(VoiceMediaTest, ARefusalOnTheBarIsHeldFourSecondsOrTenForScreenRecording) {
    struct Case {
        const char* name;
        bool recordingRefused;
        ShareRefusalHome home;
        ShareRefusal refusal;
        int64_t holdMs;
    };
    const std::vector<Case> cases = {
        {"start failed", false, ShareRefusalHome::bar, ShareRefusal::startFailed, VoiceChannelBloc::kShareRefusalMs},
        {"screen recording missing", true, ShareRefusalHome::bar, ShareRefusal::screenRecordingMissing,
         VoiceChannelBloc::kRecordingRefusalMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        // Set before entering, since a runner gets copies of these flags when it is made. One row
        // fails in start(), the other in askForBox(), so exactly one flag is on.
        runners.recordingRefused = c.recordingRefused;
        runners.startFails = !c.recordingRefused;
        enter(QStringLiteral("a"));
        if (c.recordingRefused) {
            add(VoiceChannelShareBoxRequested{nullptr, c.home});
        } else {
            shareFrom(c.home);
        }
        ASSERT_EQ(now().share.refusal, c.refusal);
        EXPECT_EQ(now().share.refusalHome, c.home);
        EXPECT_FALSE(now().share.isPending);
        advance(c.holdMs - 1);
        EXPECT_EQ(now().share.refusal, c.refusal);
        advance(1);
        EXPECT_FALSE(now().share.refusal.has_value());
    }
}

TEST_F(VoiceMediaTest, ARefusalWhereTheShareWasAskedForStaysUntilTheNextShareAction) {
    runners.startFails = true;
    enter(QStringLiteral("a"));
    shareFrom(ShareRefusalHome::surface);
    // No hold runs for this home. The refusal goes with the monitors request below, whose fake
    // answer comes back without one.
    advance(60'000);
    EXPECT_EQ(now().share.refusal, ShareRefusal::startFailed);
    add(VoiceChannelMonitorsRequested{});
    EXPECT_FALSE(now().share.refusal.has_value());
}

TEST_F(VoiceMediaTest, ANewStartRestartsTheHoldOfTheBarsRefusal) {
    runners.startFails = true;
    enter(QStringLiteral("a"));
    shareFrom(ShareRefusalHome::bar);
    advance(3000);
    shareFrom(ShareRefusalHome::bar);
    // By the next check 3000 + kShareRefusalMs - 1 milliseconds have passed since the first
    // refusal, so it is the second start's hold that keeps it up.
    advance(VoiceChannelBloc::kShareRefusalMs - 1);
    EXPECT_EQ(now().share.refusal, ShareRefusal::startFailed);
    advance(1);
    EXPECT_FALSE(now().share.refusal.has_value());
}

TEST_F(VoiceMediaTest, AShareBoxWithoutRefusalOpens) {
    enter(QStringLiteral("a"));
    bool ready = false;
    add(VoiceChannelShareBoxRequested{[&ready] { ready = true; }, ShareRefusalHome::bar});
    EXPECT_TRUE(ready);
    EXPECT_FALSE(now().share.refusal.has_value());
}

TEST_F(VoiceMediaTest, ARunningShareIgnoresAnotherStartAndTheSameQuality) {
    auto& held = enter(QStringLiteral("a"));
    shareFrom(ShareRefusalHome::surface, QStringLiteral("0"));
    ASSERT_TRUE(now().isSharing());
    shareFrom(ShareRefusalHome::surface, QStringLiteral("1"));
    // The fake refuses every quality change that reaches it, so the missing refusal below shows
    // that asking for the running quality never gets to the runner.
    add(VoiceChannelShareQualityRequested{ShareQuality::clear});
    EXPECT_EQ(journalOf("share:start"), (QStringList{"share:start:0"}));
    EXPECT_EQ(now().share.running->source.id, QStringLiteral("0"));
    EXPECT_FALSE(now().share.refusal.has_value());

    held.shareEnds.add(std::monostate{});
    drain();
    EXPECT_FALSE(now().isSharing());
}

TEST_F(VoiceMediaTest, LeavingStopsTheShareBeforeLeavingTheChannel) {
    enter(QStringLiteral("a"));
    shareFrom(ShareRefusalHome::surface);
    journal.clear();
    add(VoiceChannelLeaveRequested{});
    // The lease goes last, after the share has stopped and the leave was sent. The 1 is the number
    // of the first lease.
    EXPECT_EQ(journal, (QStringList{"share:stop", "leave:a", "release:1"}));
}

}  // namespace
}  // namespace kavru::voice::test

namespace kavru::voice::test {
namespace {

TEST_F(VoiceMediaTest, TheSourcesGetTheirPicturesWhileInTheChannelOnly) {
    enter(QStringLiteral("a"));
    add(VoiceChannelMonitorsRequested{});
    ASSERT_EQ(now().share.monitors.size(), 1u);
    EXPECT_FALSE(now().share.monitors.front().thumbnail.has_value());
    // Pictures are matched by source id: "0" belongs to the one listed monitor, while "9" belongs
    // to none and is passed over.
    runners.pictures.add(SharePictures{{QStringLiteral("0"), QByteArray("png")}, {QStringLiteral("9"), "gif"}});
    drain();
    EXPECT_EQ(now().share.monitors.front().thumbnail, QByteArray("png"));

    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs);
    ASSERT_EQ(now().status, VoiceChannelStatus::lost);
    // Cleared after the loss, so even one emitted state would show that late pictures still get
    // through.
    states.clear();
    runners.pictures.add(SharePictures{{QStringLiteral("0"), QByteArray("jpg")}});
    drain();
    EXPECT_TRUE(states.empty());
}

}  // namespace
}  // namespace kavru::voice::test

namespace kavru::voice::test {
namespace {

// The controller goes while its handlers wait: they end at their waits.
TEST_F(VoiceMediaTest, TheControllerMayGoWhileItsHandlersWait) {
    auto& held = enter(QStringLiteral("a"));
    held.cameraGate.emplace();
    held.muteGate.emplace();
    add(VoiceChannelCameraToggled{});
    add(VoiceChannelMuteToggled{});
    // A third handler now waits, this one for channel "b" to come up.
    join(QStringLiteral("b"));
    seen = {};
    bloc.reset();
    held.cameraGate->complete();
    held.muteGate->complete();
    rooms.leases.back()->upDone.complete();
    drain();
    advance(VoiceChannelBloc::kRejoinWindowMs);
    EXPECT_EQ(journalOf("camera:"), (QStringList{"camera:start"}));
}

}  // namespace
}  // namespace kavru::voice::test
