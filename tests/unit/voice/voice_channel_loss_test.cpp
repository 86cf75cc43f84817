/*
 * Puts the voice controller through endings and changes that come from outside it: the socket
 * staying down, the room's lease ending, and moderators' mutes, moves and disconnects. Tests move
 * the fixture's clock by hand, so a time limit can be checked one millisecond before it and
 * exactly on it. Occupant lists and orders come in through the fakes' streams, and the outcome is
 * read from the controller's state and the journal. Tests that loop over rows reuse one
 * controller, so each row first leaves the session of the row before.
 */
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

class VoiceLossTest : public VoiceBlocFixture {
public:
    // In "a", then the socket stays down until the session is lost.
    void loseA() {
        enter(QStringLiteral("a"));
        socketConnected(false);
        advance(VoiceChannelBloc::kSocketDownMs);
    }
    calls::VoiceModerator moderator() const {
        return calls::VoiceModerator{QStringLiteral("mod"), QStringLiteral("mod"), QStringLiteral("Mod")};
    }
};

TEST_F(VoiceLossTest, TheSessionIsLostAfterThirtySecondsWithoutTheSocket) {
    struct Case {
        int64_t downMs;
        VoiceChannelStatus status;
    };
    for (const Case c : {Case{VoiceChannelBloc::kSocketDownMs - 1, VoiceChannelStatus::inChannel},
                         Case{VoiceChannelBloc::kSocketDownMs, VoiceChannelStatus::lost}}) {
        SCOPED_TRACE(c.downMs);
        add(VoiceChannelLeaveRequested{});
        socketConnected(true);
        enter(QStringLiteral("a"));
        socketConnected(false);
        // The two advances add up to exactly downMs. Had the repeated report restarted the wait,
        // just 10 seconds would count and the second row would still be in the channel.
        advance(c.downMs - 10'000);
        // Further states that are not connected do not restart the wait.
        socketConnected(false);
        advance(10'000);
        EXPECT_EQ(now().status, c.status);
        // The flag stays off while the socket is merely down and comes on with the loss, when the
        // rejoin window opens.
        EXPECT_EQ(now().isReconnecting, c.status == VoiceChannelStatus::lost);
    }
}

TEST_F(VoiceLossTest, TheSocketBackInTimeChangesNothing) {
    enter(QStringLiteral("a"));
    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs - 1);
    socketConnected(true);
    // One millisecond of the first wait was left, so a timer that had not been cancelled would
    // fire during this full-length advance.
    advance(VoiceChannelBloc::kSocketDownMs);
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
}

// The window counts from the loss, not from when the socket dropped: loseA() has already used up
// kSocketDownMs before backAfterMs is applied. A return at kRejoinWindowMs - 1 takes a new lease;
// one at kRejoinWindowMs finds the window closed.
TEST_F(VoiceLossTest, ALostSessionRejoinsWhenTheSocketComesBackWithinTheWindow) {
    struct Case {
        const char* name;
        int64_t backAfterMs;
        bool onCall;
        VoiceChannelStatus status;
        bool reconnecting;
    };
    const std::vector<Case> cases = {
        {"at once", 0, false, VoiceChannelStatus::connecting, false},
        {"just in time", VoiceChannelBloc::kRejoinWindowMs - 1, false, VoiceChannelStatus::connecting, false},
        {"too late", VoiceChannelBloc::kRejoinWindowMs, false, VoiceChannelStatus::lost, false},
        {"while a call rings", 0, true, VoiceChannelStatus::lost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        calls.onCall = false;
        socketConnected(true);
        loseA();
        ASSERT_EQ(now().status, VoiceChannelStatus::lost);
        ASSERT_TRUE(now().isReconnecting);
        journal.clear();
        advance(c.backAfterMs);
        // Set after the loss, so the call cannot affect the first join. It makes the returning
        // socket close the window without a rejoin.
        calls.onCall = c.onCall;
        socketConnected(true);
        EXPECT_EQ(now().status, c.status);
        EXPECT_EQ(now().isReconnecting, c.reconnecting);
        EXPECT_EQ(journalOf("take:").isEmpty(), c.status != VoiceChannelStatus::connecting);
    }
}

TEST_F(VoiceLossTest, ALossWhileConnectingOrSignedOutOpensNoRejoinWindow) {
    join(QStringLiteral("a"));
    // upDone is still pending here, so finish() fails up() as well, and the session is lost before
    // it was ever in the channel.
    lease().finish(calls::LeaseEnd{calls::LeaseEndKind::lost});
    drain();
    EXPECT_EQ(now().status, VoiceChannelStatus::lost);
    EXPECT_FALSE(now().isReconnecting);

    add(VoiceChannelLeaveRequested{});
    socket.started = false;
    loseA();
    EXPECT_EQ(now().status, VoiceChannelStatus::lost);
    EXPECT_FALSE(now().isReconnecting);
}

TEST_F(VoiceLossTest, SigningOutClosesAnOpenRejoinWindowAtTheNextSocketState) {
    loseA();
    ASSERT_TRUE(now().isReconnecting);
    socket.started = false;
    // Changing started sends no event by itself. This repeated report is what makes the controller
    // look at it and close the window.
    socketConnected(false);
    EXPECT_EQ(now().status, VoiceChannelStatus::lost);
    EXPECT_FALSE(now().isReconnecting);
}

TEST_F(VoiceLossTest, ARejoinKeepsTheMuteAndDeafenIncludingAServersMute) {
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice", true)};
    enter(QStringLiteral("a"));
    add(VoiceChannelDeafenToggled{});
    ASSERT_TRUE(now().isServerMuted);
    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs);
    journal.clear();
    socketConnected(true);
    lease().upDone.complete();
    drain();
    // Each join draws a fresh seed: 'a' for the first, 'b' for the rejoin, here at key version 0.
    // Deafness and mute are the next two entries after the lease is taken.
    EXPECT_EQ(journal.mid(0, 3), (QStringList{"take:a@0=b", "hearing:deaf", "mic:muted"}));
    EXPECT_TRUE(now().isMuted);
    EXPECT_TRUE(now().isDeafened);
}

TEST_F(VoiceLossTest, TheServersMuteHoldsFromTheJoinAndItsEndNeverUnmutes) {
    // Listed as muted by a moderator before the room is up.
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice", true), voiceFakePerson("bob")};
    enter(QStringLiteral("a"));
    EXPECT_TRUE(now().isServerMuted);
    EXPECT_TRUE(now().isMuted);
    EXPECT_EQ(journalOf("mic:"), (QStringList{"mic:muted"}));

    add(VoiceChannelMuteToggled{});
    EXPECT_TRUE(now().isMuted);

    // The moderator's mute is lifted, yet the microphone stays muted until the user toggles it
    // below, and no second mic entry is written.
    roster(QStringLiteral("a"), {voiceFakePerson("alice"), voiceFakePerson("bob")});
    EXPECT_FALSE(now().isServerMuted);
    EXPECT_TRUE(now().isMuted);
    EXPECT_EQ(journalOf("mic:"), (QStringList{"mic:muted"}));

    add(VoiceChannelMuteToggled{});
    EXPECT_FALSE(now().isMuted);
}

TEST_F(VoiceLossTest, AModeratorsMuteOnTheListMutesTheMicrophone) {
    enter(QStringLiteral("a"));
    roster(QStringLiteral("a"), {voiceFakePerson("alice", true)});
    EXPECT_TRUE(now().isServerMuted);
    EXPECT_TRUE(now().isMuted);
    EXPECT_EQ(journalOf("mic:"), (QStringList{"mic:muted"}));
}

TEST_F(VoiceLossTest, AModeratorsDisconnectEndsTheSessionThenTellsWhy) {
    std::vector<VoiceChannelStatus> atNotice;
    // Records the status at the moment of the notice: out shows that the session had already ended
    // when listeners were told.
    const auto listening = bloc->moderationNotices().listen(
        [this, &atNotice](const VoiceModerationNotice&) { atNotice.push_back(now().status); });
    enter(QStringLiteral("a"));
    signalling.orders.add(calls::VoiceDisconnectOrder{moderator(), QStringLiteral("b")});
    drain();
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
    signalling.orders.add(calls::VoiceDisconnectOrder{moderator(), QStringLiteral("a")});
    drain();
    EXPECT_EQ(now(), VoiceChannelState{});
    EXPECT_EQ(atNotice, (std::vector<VoiceChannelStatus>{VoiceChannelStatus::out}));
    EXPECT_EQ(journalOf("leave:"), (QStringList{"leave:a"}));
}

TEST_F(VoiceLossTest, AModeratorsMoveJoinsTheTargetUnmutedAndNamesItWhenItCan) {
    struct Case {
        const char* name;
        bool lookupFails;
        std::optional<QString> name_;
    };
    const std::vector<Case> cases = {
        {"found", false, QStringLiteral("Lounge")},
        {"lookup failed", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        directory.fails = c.lookupFails;
        directory.channels = {{QStringLiteral("a"), QStringLiteral("A")},
                              {QStringLiteral("l"), QStringLiteral("Lounge")}};
        std::vector<VoiceModerationNotice> notices;
        const auto listening =
            bloc->moderationNotices().listen([&notices](const VoiceModerationNotice& n) { notices.push_back(n); });
        // Joined muted and deafened on purpose: the move must carry neither over, which the last
        // two checks confirm.
        join(QStringLiteral("a"), true, true);
        lease().upDone.complete();
        drain();
        signalling.orders.add(calls::VoiceMoveOrder{moderator(), QStringLiteral("other"), QStringLiteral("l")});
        drain();
        EXPECT_EQ(now().channelId, QStringLiteral("a"));
        const calls::VoiceMoveOrder order{moderator(), QStringLiteral("a"), QStringLiteral("l")};
        signalling.orders.add(order);
        drain();
        // Exactly one notice: the order for "other" gave none. A failed lookup still leads to a
        // notice and a join, just without a name.
        EXPECT_EQ(notices, (std::vector<VoiceModerationNotice>{{order, c.name_}}));
        EXPECT_EQ(now().status, VoiceChannelStatus::connecting);
        EXPECT_EQ(now().channelId, QStringLiteral("l"));
        EXPECT_EQ(now().channelName, c.name_);
        EXPECT_FALSE(now().isMuted);
        EXPECT_FALSE(now().isDeafened);
    }
}

TEST_F(VoiceLossTest, TheRoomReconnectingShowsWhileConnectingOrInTheChannel) {
    auto& held = enter(QStringLiteral("a"));
    // This is the room's own signal. The socket stays up, yet it shows in the same isReconnecting
    // flag as an open rejoin window.
    held.reconnectingFlags.add(true);
    drain();
    EXPECT_TRUE(now().isReconnecting);
    held.reconnectingFlags.add(false);
    drain();
    EXPECT_FALSE(now().isReconnecting);
}

}  // namespace
}  // namespace kavru::voice::test
