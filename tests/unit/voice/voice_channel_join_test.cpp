/*
 * Follows a voice session through joining, refusal, leaving, loss of its room and closing. The
 * tests send events with join(), enter() and add(), settle the fake lease by hand, and then read
 * the current state from now(), the published states from states and the outward effects, in
 * order, from journal. join() stops while the room is still coming up, whereas enter() goes on
 * until the session is in the channel. Lists are cleared just before the step under test, so that
 * they hold its effects alone.
 */
#include "tests/unit/voice/voice_fakes.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavru::voice::test {
namespace {

class VoiceJoinTest : public VoiceBlocFixture {};

TEST_F(VoiceJoinTest, ARefusedJoinSaysWhyAndForWhichChannel) {
    struct Case {
        const char* name;
        bool frameEncryption;
        // A session in "a" runs before the join of "b".
        bool inA;
        std::function<void(VoiceJoinTest&)> script;
        VoiceJoinRefusal refusal;
        // The session in "a" stays as it was (refused before anything is done).
        bool sessionKept;
    };
    const auto joinB = [](VoiceJoinTest& t) { t.join(QStringLiteral("b")); };
    // Builds a script that starts the join and then makes the room fail to come up. The inner
    // lambda copies the error because it runs long after upFails has returned.
    const auto upFails = [](std::exception_ptr error) {
        return [error](VoiceJoinTest& t) {
            t.join(QStringLiteral("b"));
            t.lease().upDone.fail(error);
            t.drain();
        };
    };
    // The position of each check shows in sessionKept. Being on a call is found out before
    // anything is touched, so "a" survives; a missing user is found out after "a" has been given
    // up, so that session is gone even though "b" is not joined.
    const std::vector<Case> cases = {
        {"no frame encryption", false, false, joinB, VoiceJoinRefusal::noFrameEncryption, false},
        {"on a call", true, true,
         [](VoiceJoinTest& t) {
             t.calls.onCall = true;
             t.join(QStringLiteral("b"));
         },
         VoiceJoinRefusal::onCall, true},
        {"no signed-in user", true, true,
         [](VoiceJoinTest& t) {
             t.signedIn.userId = std::nullopt;
             t.join(QStringLiteral("b"));
         },
         VoiceJoinRefusal::failed, false},
        {"an empty user id", true, false,
         [](VoiceJoinTest& t) {
             t.signedIn.userId = QString();
             t.join(QStringLiteral("b"));
         },
         VoiceJoinRefusal::failed, false},
        {"no signed-in device", true, false,
         [](VoiceJoinTest& t) {
             t.signedIn.deviceId = std::nullopt;
             t.join(QStringLiteral("b"));
         },
         VoiceJoinRefusal::failed, false},
        {"full (409)", true, true, upFails(std::make_exception_ptr(calls::VoiceChannelFullException())),
         VoiceJoinRefusal::full, false},
        {"gone (404)", true, false, upFails(std::make_exception_ptr(calls::VoiceChannelGoneException())),
         VoiceJoinRefusal::gone, false},
        {"another failure", true, false, upFails(std::make_exception_ptr(std::runtime_error("token refused"))),
         VoiceJoinRefusal::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the previous row's user, call and leases are reset first.
        // This has to come before enter(), which needs a signed-in user, and it keeps old leases
        // out of the release check at the end.
        signedIn = VoiceFakeSignedIn{};
        calls.onCall = false;
        rooms.leases.clear();
        make(c.frameEncryption);
        if (c.inA) enter(QStringLiteral("a"));
        states.clear();
        c.script(*this);
        if (c.refusal == VoiceJoinRefusal::noFrameEncryption || c.refusal == VoiceJoinRefusal::onCall) {
            // The same refusal again publishes nothing.
            const auto published = states.size();
            join(QStringLiteral("b"));
            EXPECT_EQ(states.size(), published);
        }
        EXPECT_EQ(now().refusal, c.refusal);
        EXPECT_EQ(now().refusedChannelId, QStringLiteral("b"));
        if (c.sessionKept) {
            EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
            // For a join refused for want of frame encryption, the row checks just the refusal and
            // its channel, not the status.
            EXPECT_EQ(now().channelId, QStringLiteral("a"));
        } else if (c.refusal != VoiceJoinRefusal::noFrameEncryption) {
            EXPECT_EQ(now().status, VoiceChannelStatus::out);
            EXPECT_FALSE(now().channelId.has_value());
        }
        if (!c.sessionKept) {
            // In the "full" row this covers two leases: the one held for "a" and the one taken for
            // "b" that failed to come up.
            for (const auto& taken : rooms.leases) EXPECT_TRUE(taken->released);
        }
    }
}

TEST_F(VoiceJoinTest, NoSignedInDeviceTakesNoRoom) {
    signedIn.deviceId = std::nullopt;
    join(QStringLiteral("a"));
    // The missing device is noticed before a room is asked for, so there is no lease to give back.
    EXPECT_TRUE(rooms.leases.empty());
    EXPECT_EQ(now().refusal, VoiceJoinRefusal::failed);
}

TEST_F(VoiceJoinTest, ALeaseThatEndsWhileComingUpLeavesTheOutcomeToItsEnd) {
    join(QStringLiteral("a"));
    // LeaseEnded is not handled like the other errors: it publishes no refusal, and the state
    // stays connecting until the lease's own end event decides the outcome.
    lease().upDone.fail(std::make_exception_ptr(calls::LeaseEnded(calls::LeaseEnd{calls::LeaseEndKind::taken})));
    drain();
    EXPECT_EQ(now().status, VoiceChannelStatus::connecting);
    EXPECT_FALSE(now().refusal.has_value());
}

TEST_F(VoiceJoinTest, ARoomThatNeverAnswersStaysConnectingUntilTheUserLeaves) {
    join(QStringLiteral("a"));
    // Ten minutes, 600,000 ms, pass on the fake clock without a timeout ending the join.
    advance(10 * 60 * 1000);
    EXPECT_EQ(now().status, VoiceChannelStatus::connecting);
    add(VoiceChannelLeaveRequested{});
    EXPECT_EQ(now(), VoiceChannelState{});
    EXPECT_TRUE(lease().released);
}

TEST_F(VoiceJoinTest, JoiningAnotherChannelLeavesTheFirstBeforeTakingTheRoomAgain) {
    enter(QStringLiteral("a"));
    journal.clear();
    states.clear();
    join(QStringLiteral("b"));
    // The old channel is left and its lease released before the next room is taken; swapping these
    // steps would have two rooms held at once.
    EXPECT_EQ(journal, (QStringList{"leave:a", "release:1", "take:b@0=b"}));
    ASSERT_FALSE(states.empty());
    // The first state published is already connecting to "b", so a listener sees no moment of
    // being out during the switch.
    EXPECT_EQ(states.front().status, VoiceChannelStatus::connecting);
    EXPECT_EQ(states.front().channelId, QStringLiteral("b"));
}

TEST_F(VoiceJoinTest, TheJoinStepsRunInOrder) {
    occupants.channels[QStringLiteral("a")] = {voiceFakePerson("alice"), voiceFakePerson("bob"), voiceFakeBot("dj")};
    devices.devices[QStringLiteral("bob")] = {7, 8};
    join(QStringLiteral("a"), true, true);
    // Sets what the room will report back for the mute; it has to be in place before upDone
    // completes, because the join asks the room right after that.
    lease().muteAnswer = true;
    lease().upDone.complete();
    drain();
    // Hearing and microphone are set before the join is announced, so a muted user is not heard on
    // arrival. The seed goes to both of bob's devices, but not to alice, the own user, or to dj, a
    // bot.
    EXPECT_EQ(journal, (QStringList{"take:a@0=a", "hearing:deaf", "mic:muted", "join:a", "key:a:a@0>bob/7,bob/8"}));
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
    EXPECT_TRUE(now().isMuted);
    EXPECT_TRUE(now().isDeafened);
    EXPECT_EQ(rooms.joinedKinds, (calls::OccupantKinds{{"alice", "bob"}, {"dj"}}));
    EXPECT_EQ(lease().admitted, (calls::OccupantKinds{{"alice", "bob"}, {"dj"}}));
}

TEST_F(VoiceJoinTest, AMutedJoinShowsTheRoomsAnswerBeforeTheChannel) {
    join(QStringLiteral("a"), true);
    // The user asks to join muted but the room answers unmuted; the state has to show the answer
    // and not the wish.
    lease().muteAnswer = false;
    lease().upDone.complete();
    drain();
    // Guards the index below, which would wrap around with fewer than two states.
    ASSERT_GE(states.size(), 2u);
    const auto& beforeIn = states[states.size() - 2];
    EXPECT_EQ(beforeIn.status, VoiceChannelStatus::connecting);
    EXPECT_FALSE(beforeIn.isMuted);
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
}

TEST_F(VoiceJoinTest, JoinsThatChangeNothingAreIgnored) {
    join(QStringLiteral("a"));
    join(QStringLiteral("a"));
    // While a join is under way even a different channel is ignored, not queued: no second take
    // appears after the room is up.
    join(QStringLiteral("b"));
    EXPECT_EQ(journalOf("take:"), (QStringList{"take:a@0=a"}));
    lease().upDone.complete();
    drain();
    join(QStringLiteral("a"));
    EXPECT_EQ(journalOf("take:"), (QStringList{"take:a@0=a"}));
}

TEST_F(VoiceJoinTest, LeavingDependsOnWhereTheSessionStands) {
    add(VoiceChannelLeaveRequested{});
    // Leaving while already out publishes no state at all.
    EXPECT_TRUE(states.empty());

    enter(QStringLiteral("a"));
    signalling.closed.add(QStringLiteral("a"));
    drain();
    EXPECT_EQ(now().status, VoiceChannelStatus::closed);
    // The closed state keeps the channel's name until the user dismisses it by leaving.
    EXPECT_EQ(now().channelName, QStringLiteral("A"));
    journal.clear();
    add(VoiceChannelLeaveRequested{});
    EXPECT_EQ(now(), VoiceChannelState{});
    // Closing has already given up the room, so this leave resets the state without a leave frame
    // or a second release.
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(VoiceJoinTest, JoiningFromTheClosedStateSendsNoLeave) {
    enter(QStringLiteral("a"));
    signalling.closed.add(QStringLiteral("a"));
    drain();
    journal.clear();
    join(QStringLiteral("b"));
    // Unlike a switch out of a live channel, there is no leave or release entry before the take.
    EXPECT_EQ(journal, (QStringList{"take:b@0=b"}));
}

TEST_F(VoiceJoinTest, LeavingWhileTheRoomComesUpEndsIdleAndTheJoinEmitsNothingMore) {
    join(QStringLiteral("a"));
    add(VoiceChannelLeaveRequested{});
    states.clear();
    // The abandoned join wakes up here. It has to notice that its session is over, or it would
    // announce a channel the user has left.
    lease().upDone.complete();
    drain();
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(now(), VoiceChannelState{});
    EXPECT_TRUE(journalOf("join:").isEmpty());
}

TEST_F(VoiceJoinTest, ALeaseEndDecidesTheSession) {
    struct Case {
        const char* name;
        calls::LeaseEnd end;
        VoiceChannelStatus status;
    };
    const std::vector<Case> cases = {
        {"taken by another room", {calls::LeaseEndKind::taken}, VoiceChannelStatus::out},
        {"media lost", {calls::LeaseEndKind::lost}, VoiceChannelStatus::lost},
        {"room deleted", {calls::LeaseEndKind::closed, calls::RoomEnding::roomDeleted}, VoiceChannelStatus::closed},
        {"ejected", {calls::LeaseEndKind::closed, calls::RoomEnding::ejected}, VoiceChannelStatus::out},
    };
    // The socket is down: a lost session waits for it to rejoin.
    socket.connected = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may end as lost or closed, so leaving brings the session back to out
        // before the next join.
        add(VoiceChannelLeaveRequested{});
        auto& held = enter(QStringLiteral("a"));
        held.finish(c.end);
        drain();
        EXPECT_EQ(now().status, c.status);
        // The lease is released even when it ended by itself.
        EXPECT_TRUE(held.released);
    }
}

TEST_F(VoiceJoinTest, AnOldLeaseEndingChangesNothing) {
    auto& first = enter(QStringLiteral("a"));
    enter(QStringLiteral("b"));
    states.clear();
    // Sends the end of the first lease by hand, as if it arrived late. The event names its lease,
    // so the bloc can tell that it is not the one held for "b".
    add(VoiceChannelLeaseEnded{rooms.leases.front(), calls::LeaseEnd{calls::LeaseEndKind::taken}});
    EXPECT_TRUE(first.released);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(now().channelId, QStringLiteral("b"));
}

TEST_F(VoiceJoinTest, TheServersChannelListNarrowsTheSession) {
    struct Case {
        const char* name;
        QString serverId;
        std::map<QString, QString> names;
        VoiceChannelStatus status;
        QString channelName;
    };
    // An empty list from s2 changes nothing, while a list from s1 without "a" ends the session: a
    // list counts only for the session's own server.
    const std::vector<Case> cases = {
        {"another server", "s2", {}, VoiceChannelStatus::inChannel, "A"},
        {"listed as before", "s1", {{"a", "A"}}, VoiceChannelStatus::inChannel, "A"},
        {"renamed", "s1", {{"a", "Lounge"}}, VoiceChannelStatus::inChannel, "Lounge"},
        {"gone from the list", "s1", {{"b", "B"}}, VoiceChannelStatus::out, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        enter(QStringLiteral("a"));
        add(VoiceChannelChannelsNarrowed{c.serverId, c.names});
        EXPECT_EQ(now().status, c.status);
        // A session that is out has no channel name, which value_or turns into the empty string of
        // the last row.
        EXPECT_EQ(now().channelName.value_or(QString()), c.channelName);
    }
}

TEST_F(VoiceJoinTest, ACallTakingTheRoomEndsOnlyAnOpenRejoinWindow) {
    enter(QStringLiteral("a"));
    // While the session is in the channel the notice is ignored; the same notice during the rejoin
    // window below ends the session and so cancels the rejoin.
    rooms.callTook.add(std::monostate{});
    drain();
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);

    socketConnected(false);
    advance(VoiceChannelBloc::kSocketDownMs);
    ASSERT_EQ(now().status, VoiceChannelStatus::lost);
    ASSERT_TRUE(now().isReconnecting);
    rooms.callTook.add(std::monostate{});
    drain();
    EXPECT_EQ(now(), VoiceChannelState{});
}

TEST_F(VoiceJoinTest, CloseSendsNoLeaveAndKeepsTheLease) {
    auto& held = enter(QStringLiteral("a"));
    journal.clear();
    bloc->close();
    drain();
    // Closing the bloc is not leaving: no leave frame goes out and the room is not released.
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_FALSE(held.released);
}

TEST_F(VoiceJoinTest, ARejoinLeftWhileTheRoomComesUpDoesNotHoldUpTheNextJoin) {
    auto& first = enter(QStringLiteral("a"));
    first.finish(calls::LeaseEnd{calls::LeaseEndKind::lost});
    drain();
    // The socket is up here, so a lost room leads straight to a rejoin instead of waiting in the
    // lost state.
    ASSERT_EQ(now().status, VoiceChannelStatus::connecting);
    add(VoiceChannelLeaveRequested{});
    // The rejoin's own room has not come up and its wait is still open; the new join must not
    // queue behind it.
    enter(QStringLiteral("a"));
    EXPECT_EQ(now().status, VoiceChannelStatus::inChannel);
}

}  // namespace
}  // namespace kavru::voice::test

namespace kavru::voice::test {
namespace {

TEST_F(VoiceJoinTest, TheRoomPlaysEachPersonAtTheirVolumeUntilTheSessionEnds) {
    audioRows.rows = {{QStringLiteral("bob"), 0.25, false}, {QStringLiteral("carol"), 1.5, true}};
    runTask(audioPrefs.load());
    outputVolume.set(2.0);
    auto& held = enter(QStringLiteral("a"));
    const calls::RoomParticipant bob{QStringLiteral("bob:7"), false, false, false, true, false};
    const calls::RoomParticipant carol{QStringLiteral("carol:9"), false, false, false, true, false};
    held.view.show(calls::RoomPresence{{bob, carol}, false});
    drain();
    // bob's own volume times the output volume gives 0.25 * 2.0 = 0.5. carol is muted, so her 1.5
    // does not count and she plays at 0. Preferences are looked up by user, without the device
    // part of the identity bob:7.
    EXPECT_EQ(journalOf("volume:"), (QStringList{"volume:bob=0.5", "volume:carol=0"}));
    add(VoiceChannelLeaveRequested{});
    journal.clear();
    // After the session has ended, neither a new output volume nor a new presence on the old room
    // may set a volume.
    outputVolume.set(1.0);
    held.view.show(calls::RoomPresence{{carol, bob}, false});
    drain();
    EXPECT_TRUE(journalOf("volume:").isEmpty());
}

}  // namespace
}  // namespace kavru::voice::test

namespace kavru::voice::test {
namespace {

TEST_F(VoiceJoinTest, LeavingTheSessionCompletesOnceOut) {
    struct Case {
        const char* name;
        std::function<void(VoiceJoinTest&)> script;
    };
    const std::vector<Case> cases = {
        {"out", [](VoiceJoinTest&) {}},
        {"connecting", [](VoiceJoinTest& t) { t.join(QStringLiteral("a")); }},
        {"in the channel", [](VoiceJoinTest& t) { t.enter(QStringLiteral("a")); }},
        {"closed",
         [](VoiceJoinTest& t) {
             t.enter(QStringLiteral("a"));
             t.signalling.closed.add(QStringLiteral("a"));
             t.drain();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add(VoiceChannelLeaveRequested{});
        c.script(*this);
        // There is no drain() between the task and the checks, so the session has to be fully out
        // when the task completes, whichever state it started from.
        runTask(bloc->leaveSession());
        EXPECT_EQ(now(), VoiceChannelState{});
        // The leases pile up over the rows, so each row also checks those of the rows before it.
        for (const auto& taken : rooms.leases) EXPECT_TRUE(taken->released);
    }
}

}  // namespace
}  // namespace kavru::voice::test
