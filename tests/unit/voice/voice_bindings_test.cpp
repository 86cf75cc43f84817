#include "features/voice/voice_bindings.h"
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

class VoiceBindingsTest : public VoiceBlocFixture {};

TEST_F(VoiceBindingsTest, TheShortcutsReachTheSessionInTheChannelAndInTheRejoinWindow) {
    VoiceBlocToggles toggles(*bloc);
    std::vector<calls::RoomToggleState> seenStates;
    const auto listening =
        toggles.toggleStates().listen([&seenStates](const calls::RoomToggleState& s) { seenStates.push_back(s); });
    EXPECT_EQ(toggles.toggleState(), calls::RoomToggleState{});
    join(QStringLiteral("a"));
    EXPECT_FALSE(toggles.toggleState().inRoom);
    lease().upDone.complete();
    drain();
    toggles.toggleMute();
    drain();
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, false}));
    toggles.toggleDeafen();
    drain();
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, true}));
    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs);
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, true}));
    advance(VoiceChannelBloc::kRejoinWindowMs);
    EXPECT_EQ(toggles.toggleState(), calls::RoomToggleState{});
    EXPECT_EQ(seenStates, (std::vector<calls::RoomToggleState>{
                              {true, false, false, false}, {true, true, false, false}, {true, true, false, true}, {}}));
}

TEST_F(VoiceBindingsTest, TheShellSeesTheVoiceBarComeAndGoOnce) {
    VoiceBlocRoomWatch watch(*bloc);
    std::vector<bool> changes;
    const auto listening = watch.showsBarChanges().listen([&changes](bool shows) { changes.push_back(shows); });
    enter(QStringLiteral("a"));
    add(VoiceChannelMuteToggled{});
    EXPECT_TRUE(watch.showsBar());
    add(VoiceChannelLeaveRequested{});
    EXPECT_FALSE(watch.showsBar());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kavru::voice::test
