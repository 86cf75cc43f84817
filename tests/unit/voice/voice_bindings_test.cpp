/*
 * Checks the adapters between a voice bloc and the rest of the program. Two tests drive the
 * fixture's bloc and compare an adapter's current value with the changes its stream delivered. The
 * third publishes socket events into a SocketVoiceSignals built on small local fakes and records
 * what its streams give out. Where a step leaves work queued, drain() runs it before the
 * expectation.
 */
#include "features/voice/voice_bindings.h"
#include "core/network/socket_events.h"
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

class VoiceBindingsTest : public VoiceBlocFixture {};

TEST_F(VoiceBindingsTest, TheShortcutsReachTheSessionInTheChannelAndInTheRejoinWindow) {
    VoiceBlocToggles toggles(*bloc);
    std::vector<calls::RoomToggleState> seenStates;
    // seenStates is declared before the subscription, so it outlives the lambda that writes to it
    // by reference.
    const auto listening =
        toggles.toggleStates().listen([&seenStates](const calls::RoomToggleState& s) { seenStates.push_back(s); });
    EXPECT_EQ(toggles.toggleState(), calls::RoomToggleState{});
    join(QStringLiteral("a"));
    // Until the room is up the toggles report that the user is not in a room; completing upDone
    // lets the join go on.
    EXPECT_FALSE(toggles.toggleState().inRoom);
    lease().upDone.complete();
    drain();
    toggles.toggleMute();
    drain();
    // Mute sets the second value; the deafen below sets the fourth and leaves the mute as it was.
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, false}));
    toggles.toggleDeafen();
    drain();
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, true}));
    socketConnected(false);
    // The lost connection opens the rejoin window, and the toggles go on reporting the same room,
    // mute and deafen until that window runs out.
    advance(VoiceChannelBloc::kSocketDownMs);
    EXPECT_EQ(toggles.toggleState(), (calls::RoomToggleState{true, true, false, true}));
    advance(VoiceChannelBloc::kRejoinWindowMs);
    EXPECT_EQ(toggles.toggleState(), calls::RoomToggleState{});
    // Neither the connecting phase nor the start of the rejoin window adds an entry, since the
    // toggle state is the same before and after.
    EXPECT_EQ(seenStates, (std::vector<calls::RoomToggleState>{
                              {true, false, false, false}, {true, true, false, false}, {true, true, false, true}, {}}));
}

TEST_F(VoiceBindingsTest, TheShellSeesTheVoiceBarComeAndGoOnce) {
    VoiceBlocRoomWatch watch(*bloc);
    std::vector<bool> changes;
    const auto listening = watch.showsBarChanges().listen([&changes](bool shows) { changes.push_back(shows); });
    enter(QStringLiteral("a"));
    // Muting changes the bloc's state but not whether the bar shows, so it must not add a second
    // true to the changes.
    add(VoiceChannelMuteToggled{});
    EXPECT_TRUE(watch.showsBar());
    add(VoiceChannelLeaveRequested{});
    EXPECT_FALSE(watch.showsBar());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kavru::voice::test

namespace kavru::voice::test {
namespace {

class VoiceRoutingTestCrypto final : public calls::VoiceSeedCrypto {
public:
    QCoro::Task<std::pair<Bytes, int>> sealVoiceSeed(int64_t, QString, const SecureBytes&) override {
        co_return std::pair<Bytes, int>{Bytes{}, 10};
    }
    // Hands the ciphertext back as the seed, so a frame in the test can carry the seed itself.
    QCoro::Task<SecureBytes> openVoiceSeed(QString, Bytes ciphertext, bool, uint32_t, int, int64_t, QString) override {
        co_return SecureBytes(ciphertext);
    }
};

class VoiceRoutingTestBots final : public calls::VoiceOccupantBots {
public:
    bool isBotOccupant(const QString&, const QString&) const override { return false; }
};

class VoiceRoutingTestFrames final : public calls::VoiceFrameSender {
public:
    void sendVoicePresence(const QString& channelId, const QString& frameType) override {
        sent.push_back(frameType + QLatin1Char(':') + channelId);
    }
    void sendVoiceKey(const QString& channelId, int64_t, const std::vector<calls::CallSeedRecipient>&) override {
        sent.push_back(QStringLiteral("voice_key:") + channelId);
    }
    QStringList sent;
};

// The router's voice frames reach the controller through the program's
// signalling; the call frames are not the voice area's.
TEST_F(VoiceBindingsTest, TheRoutersVoiceFramesReachTheController) {
    VoiceRoutingTestCrypto crypto;
    VoiceRoutingTestBots bots;
    VoiceRoutingTestFrames frames;
    SocketEvents events;
    SocketVoiceSignals routed(signedIn, crypto, bots, frames, events);
    QStringList heard;
    SubscriptionBag listening;
    listening += routed.closedChannels().listen([&heard](const QString& id) { heard.push_back("closed:" + id); });
    listening += routed.moderationOrders().listen([&heard](const calls::VoiceModerationOrder& order) {
        heard.push_back(std::holds_alternative<calls::VoiceMoveOrder>(order) ? "moved" : "disconnected");
    });
    listening += routed.keys().listen([&heard](const calls::VoiceKeyEvent& key) {
        heard.push_back(QStringLiteral("key:%1@%2").arg(key.identity()).arg(key.keyVersion));
    });

    const QByteArray seed(32, 'k');
    events.publish(CallEvent{CallFrame::voiceKey, Json{{"channel_id", "a"},
                                                       {"from_user", "bob"},
                                                       {"from_device", 7},
                                                       {"ciphertext", seed.toBase64().toStdString()},
                                                       {"msg_type", 10},
                                                       {"key_version", 2}}});
    events.publish(CallEvent{CallFrame::voiceMoved,
                             Json{{"by_user_id", "mod"}, {"from_channel_id", "a"}, {"to_channel_id", "l"}}});
    events.publish(CallEvent{CallFrame::voiceDisconnected, Json{{"by_user_id", "mod"}, {"channel_id", "a"}}});
    events.publish(CallEvent{CallFrame::voiceChannelClosed, Json{{"channel_id", "a"}}});
    // Published like the voice frames, but it must add no entry to heard.
    events.publish(CallEvent{CallFrame::callHangup, Json{{"call_id", "c"}}});
    drain();
    // The key entry joins from_user bob and from_device 7 into the identity bob:7 and adds
    // key_version 2. The entries keep the publishing order although they come through three
    // separate streams.
    EXPECT_EQ(heard, (QStringList{"key:bob:7@2", "moved", "disconnected", "closed:a"}));

    routed.sendJoin(QStringLiteral("a"));
    // No drain() comes between, so the frame has to go out before sendJoin returns.
    EXPECT_EQ(frames.sent, (QStringList{"voice_join:a"}));
}

}  // namespace
}  // namespace kavru::voice::test
