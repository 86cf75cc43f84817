/*
 * Checks the bars that one VoiceBarMaker builds, above all the way from the share button to the
 * share box. A press reaches the scripted room source, which logs it and keeps a callback; once
 * the test runs that callback, the window is handed a ShareBoxOwner. Calls on that owner come back
 * as events of the same source, and changes to the source's share reach the owner's listeners. The
 * order matters: there is no owner to use until the callback has run.
 */
#include "base/time/manual_clock.h"
#include "core/settings/shortcut_prefs.h"
#include "features/voice/voice_bar.h"
#include "platform/keychain/memory_keychain_store.h"
#include "shared/design/toast_queue.h"
#include "tests/fakes/voice/voice_room_testbed.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

// One object stands in for four roles, which is why the fixture passes devices to the maker four
// times. It offers empty device lists, and its picks succeed without changing anything, so the
// tests can leave sound out of account.
class MakerNoDevices final : public AudioDeviceSource,
                             public NoiseSuppressionSource,
                             public AudioDeviceDoors,
                             public VoiceBarDoors {
public:
    QCoro::Task<std::vector<calls::MicrophoneDevice>> microphones() override { co_return {}; }
    QCoro::Task<std::vector<calls::SpeakerDevice>> speakers() override { co_return {}; }
    std::optional<QString> tickedMicrophone(const std::vector<calls::MicrophoneDevice>&) const override { return {}; }
    std::optional<QString> tickedSpeaker(const std::vector<calls::SpeakerDevice>&) const override { return {}; }
    QCoro::Task<calls::ChoiceOutcome> pickMicrophone(std::optional<QString>) override {
        co_return calls::ChoiceOutcome::moved;
    }
    QCoro::Task<calls::ChoiceOutcome> pickSpeaker(std::optional<QString>) override {
        co_return calls::ChoiceOutcome::moved;
    }
    Stream<double>& microphoneLevels() override { return levels_; }
    NoiseSuppressionLevel level() const override { return NoiseSuppressionLevel::medium; }
    Stream<NoiseSuppressionLevel>& levelChanges() override { return levelChanges_; }
    Observable<HighOffered>& highOffered() override { return offered_; }
    Observable<bool>& fellBack() override { return fellBack_; }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<NoiseSuppressionPick> pick(NoiseSuppressionLevel) override { co_return NoiseSuppressionPick::engaged; }
    void openVoiceVideoSettings() override {}
    void openRoom() override {}

private:
    Stream<double> levels_;
    Stream<NoiseSuppressionLevel> levelChanges_;
    Observable<HighOffered> offered_{HighOffered::offered};
    Observable<bool> fellBack_{false};
};

// The window's share box: which owner each opening was for.
class MakerShareBoxes final : public ShareBoxWindow {
public:
    void openShareBox(ShareBoxOwner& owner) override { opened.push_back(&owner); }
    // Plain pointers that own nothing. After a bar is gone they may be compared but not followed.
    std::vector<ShareBoxOwner*> opened;
};

class VoiceBarMakerTest : public kavru::test::LoopTest {
protected:
    // The source is in a channel before any bar is made, so the share button can be pressed right
    // away.
    VoiceBarMakerTest() {
        VoiceChannelState state;
        state.status = VoiceChannelStatus::inChannel;
        state.channelId = QStringLiteral("v1");
        source.set(state);
    }

    // The maker is declared last, so the members it is handed exist before it is built and are
    // destroyed after it.
    ScriptedRoomSource source;
    ScriptedRoomOccupants occupants;
    MakerNoDevices devices;
    MakerShareBoxes boxes;
    ManualClock toastClock{0};
    ToastMessenger toasts{toastClock};
    MemoryKeychainStore keychain;
    PushToTalkService pushToTalk{keychain};
    VoiceBarMaker maker{{source, occupants, devices, devices, devices, devices, boxes, pushToTalk},
                        [this]() -> ToastMessenger& { return toasts; }};
};

// The press alone opens nothing; it only leaves a callback with the source. The box opens when
// that callback runs.
TEST_F(VoiceBarMakerTest, ShareOpensTheBoxOnceTheControllerLetsIt) {
    auto bar = maker.make();
    bar->press(QStringLiteral("voice-bar-share"));
    EXPECT_EQ(source.events, QStringList{QStringLiteral("share box")});
    EXPECT_TRUE(boxes.opened.empty());
    ASSERT_TRUE(source.shareBoxReady);
    source.shareBoxReady();
    ASSERT_FALSE(boxes.opened.empty());
    // A copy taken while the bar still lives, to show later that the list didn't grow.
    const std::vector<ShareBoxOwner*> once = boxes.opened;

    // A box that may open after its bar went opens nothing.
    bar->press(QStringLiteral("voice-bar-share"));
    bar.reset();
    // Runs the second press's callback after its bar was destroyed. It must notice that and do
    // nothing, since the bar it was made for can no longer be used.
    source.shareBoxReady();
    EXPECT_EQ(boxes.opened, once);
}

TEST_F(VoiceBarMakerTest, TheBoxsActionsAreTheControllersEvents) {
    auto bar = maker.make();
    bar->press(QStringLiteral("voice-bar-share"));
    source.shareBoxReady();
    ASSERT_FALSE(boxes.opened.empty());
    ShareBoxOwner& owner = *boxes.opened.front();
    // Drops the "share box" entry of the press, so that only the owner's own actions are compared.
    source.events.clear();
    owner.listSources();
    owner.startShare(QStringLiteral("d1"), true, ShareQuality::smooth);
    owner.setShareSound(false);
    owner.setShareQuality(ShareQuality::clearAndSmooth);
    owner.moveShare(QStringLiteral("d2"));
    owner.stopShare();
    // Sound and quality are written as numbers: true is 1, smooth is 1 and clearAndSmooth is 2.
    EXPECT_EQ(source.events,
              (QStringList{"monitors", "share d1 sound 1 quality 1", "sound 0", "quality 2", "move d2", "stop share"}));
}

// The mute change alters the state but not its share, so the listener must hear nothing of it. The
// new monitor list does alter the share, and the single entry in seen is that one.
TEST_F(VoiceBarMakerTest, TheOwnerFollowsTheControllersShareOnly) {
    auto bar = maker.make();
    bar->press(QStringLiteral("voice-bar-share"));
    source.shareBoxReady();
    ShareBoxOwner& owner = *boxes.opened.front();
    std::vector<LocalShareState> seen;
    auto listening = owner.shareStates().listen([&](const LocalShareState& share) { seen.push_back(share); });
    VoiceChannelState state = source.state;
    state.isMuted = !state.isMuted;
    source.set(state);
    drain();
    state.share.monitors = {CaptureSource{QStringLiteral("d1"), QStringLiteral("Display 1"), 1920, 1080, true}};
    source.set(state);
    drain();
    EXPECT_EQ(seen, std::vector<LocalShareState>{state.share});
    EXPECT_EQ(owner.shareState(), state.share);
}

TEST_F(VoiceBarMakerTest, EachBarHasAChevronOfItsOwn) {
    auto first = maker.make();
    auto second = maker.make();
    // Both are checked for null first; otherwise one null chevron and one real one would pass as
    // different.
    ASSERT_NE(first->chevron(), nullptr);
    ASSERT_NE(second->chevron(), nullptr);
    EXPECT_NE(first->chevron(), second->chevron());
}

}  // namespace
}  // namespace kavru::voice::test
