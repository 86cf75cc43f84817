/*
 * Drives the WebSocket manager through fake channels, tokens, network monitor and a manual clock,
 * so no real network or waiting is involved. A test starts the manager, plays the server on the
 * latest channel by upgrading, refusing, delivering or ending it, and then compares the published
 * states, counters and sent texts. Time passes through clock.advance, which lets limits be checked
 * one millisecond early and then on the edge. Events have to settle before results are read, and
 * takeStates also empties the list, so each check sees just what is new. The last tests cover
 * token masking in the log, metered networks and JSON nesting limits.
 */
#include "base/log/log.h"
#include "ws_support.h"
#include "core/network/user_api.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

using S = WsConnectionState;
using test::run;
using test::WsRig;

TEST(WsAddress, BuiltFromTheBaseAddress) {
    struct Row {
        const char* base;
        const char* token;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"https://api.example.com", "abc", "wss://api.example.com/v1/ws?token=abc"},
        {"http://127.0.0.1:8080", "abc", "ws://127.0.0.1:8080/v1/ws?token=abc"},
        {"https://h:8443/base/path?x=1#f", "a b&c=d/+", "wss://h:8443/v1/ws?token=a%20b%26c%3Dd%2F%2B"},
    };
    for (const auto& row : rows) {
        // Compared in fully encoded form, because the default text form may show escapes decoded.
        // In the token, & and = would otherwise start further parameters, and many servers read a
        // bare + as a space.
        EXPECT_EQ(WsManager::buildWsUri(QUrl(QString::fromUtf8(row.base)), QString::fromUtf8(row.token))
                      .toString(QUrl::FullyEncoded),
                  QString::fromUtf8(row.expected));
    }
}

TEST(WsStates, ConnectAndCloseAndReconnect) {
    WsRig rig;
    run(rig.ws->start());
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    EXPECT_EQ(rig.urls.at(0).toString(QUrl::FullyEncoded), QStringLiteral("ws://127.0.0.1:8080/v1/ws?token=tok"));
    rig.last().upgrade();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connected}));
    EXPECT_EQ(rig.ws->state(), S::connected);
    rig.last().end(QStringLiteral("bye"));
    // The loss is published before the wait for a reconnect, so a listener sees both steps in this
    // order.
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected, S::reconnecting}));
    EXPECT_EQ(rig.suspended, 0);
    // The manager closes its side once even though the other end finished first.
    EXPECT_EQ(rig.last().closes, 1);
    // The random part only shortens a wait, so 1000 ms is enough to reach the first reconnect
    // whatever value is drawn.
    rig.clock.advance(1000);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    EXPECT_EQ(rig.opened.size(), 2u);
    run(rig.ws->stop());
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    run(rig.ws->stop());
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));  // repeats are published
}

TEST(WsStates, NoTokenRetriesWithBackoff) {
    WsRig rig;
    rig.tokens->access.reset();
    run(rig.ws->start());
    // Without a token the attempt ends before a channel is opened, so connecting is not published
    // at all.
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected, S::reconnecting}));
    EXPECT_TRUE(rig.opened.empty());
    // The token is asked for again on each attempt, so one that turns up later is used without a
    // new start().
    rig.tokens->access = QStringLiteral("tok");
    rig.clock.advance(1000);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
}

// An exception from the opener must not escape start(); it counts as a failed attempt and leads to
// the usual reconnect. The test builds its own manager to supply a throwing opener, and borrows
// the rig's clock and tokens.
TEST(WsStates, OpeningThatFailsAtOnce) {
    WsRig rig;
    WsManager::Options o;
    o.tokens = rig.tokens;
    o.random = [] { return 0.0; };
    o.opener = [](const QUrl&, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
        throw std::runtime_error("no");
    };
    WsManager ws(rig.clock, std::move(o));
    std::vector<S> states;
    auto sub = ws.stateChanges().listen([&](S s) { states.push_back(s); });
    run(ws.start());
    test::drainEvents();
    EXPECT_EQ(states, (std::vector<S>{S::connecting, S::disconnected, S::reconnecting}));
}

// The nominal wait doubles from 1000 ms and stays at 30000. The random value r in [0, 1) then
// takes off up to 40 percent: with r = 0.5, a nominal 2000 becomes 2000 * 0.8 = 1600.
TEST(WsBackoff, BoundsAndResetAfterAGoodConnection) {
    for (double r : {0.0, 0.5, 0.999999}) {
        WsRig rig;
        rig.r = r;
        rig.connect();
        const std::vector<int64_t> nominal = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        for (int64_t d : nominal) {
            // The first pass ends an upgraded connection, so it starts from 1000. Later passes end
            // channels that were never upgraded, which is what makes the wait grow.
            rig.last().end();
            rig.settle();
            const int64_t wait = rig.clock.msUntilNextTimer();
            EXPECT_GE(wait, d * 6 / 10) << r;
            EXPECT_LE(wait, d) << r;
            EXPECT_EQ(wait, std::llround(double(d) * (1.0 - 0.4 * r)));
            // Advancing by exactly the wait opens the next channel, which becomes last() for the
            // next pass. After the final pass one channel is left open for the upgrade below.
            rig.clock.advance(wait);
            // The handshake never completes: each attempt fails by its own close.
        }
        // A completed upgrade resets the backoff.
        rig.last().upgrade();
        rig.settle();
        // backoffMs is the nominal value before the random part, while the timer checked below may
        // be as short as 600.
        EXPECT_EQ(rig.ws->backoffMs(), 1000);
        rig.last().end();
        rig.settle();
        EXPECT_LE(rig.clock.msUntilNextTimer(), 1000);
        EXPECT_GE(rig.clock.msUntilNextTimer(), 600);
    }
}

TEST(WsLiveness, ASilentConnectionIsLostAfterTwoPingIntervals) {
    WsRig rig;
    rig.connect();
    rig.takeStates();
    // Set before the first ping is due; one answered ping would count as a sign of life and move
    // the limit.
    rig.last().answersPings = false;
    rig.clock.advance(WsManager::kPingIntervalMs);
    EXPECT_EQ(rig.last().pings, 1);
    // One millisecond before the second interval ends, a single unanswered ping is not yet a loss.
    rig.clock.advance(WsManager::kPingIntervalMs - 1);
    EXPECT_TRUE(rig.takeStates().empty());
    EXPECT_EQ(rig.last().closes, 0);
    rig.clock.advance(1);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected, S::reconnecting}));
    EXPECT_EQ(rig.last().closes, 1);
    // The usual reconnect follows, on its backoff.
    rig.clock.advance(1000);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    EXPECT_EQ(rig.opened.size(), 2u);
    rig.last().upgrade();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connected}));
}

TEST(WsLiveness, AnyFrameOrAnsweredPingKeepsItAlive) {
    // Pings answered: connected for as long as they are.
    WsRig answered;
    answered.connect();
    answered.takeStates();
    // Ten minutes are 600000 ms, and the 60 pings counted below make one every 10 seconds.
    answered.clock.advance(10 * 60 * 1000);
    EXPECT_EQ(answered.ws->state(), S::connected);
    EXPECT_TRUE(answered.takeStates().empty());
    EXPECT_EQ(answered.last().pings, 60);

    // Pings unanswered, but events arrive: alive until twenty seconds after the last one.
    WsRig busy;
    busy.connect();
    busy.takeStates();
    busy.last().answersPings = false;
    // Four gaps of 15 seconds add up to 60, three times the silence limit, but each single gap is
    // below 20. The connection survives only because every frame starts the count anew.
    for (int i = 0; i < 4; ++i) {
        busy.clock.advance(15000);
        busy.last().deliver(R"({"type":"presence","payload":{}})");
    }
    busy.settle();
    EXPECT_EQ(busy.events.size(), 4u);
    busy.clock.advance(WsManager::kSilenceLimitMs - 1);
    EXPECT_TRUE(busy.takeStates().empty());
    busy.clock.advance(1);
    EXPECT_EQ(busy.takeStates(), (std::vector<S>{S::disconnected, S::reconnecting}));

    // A stopped manager leaves no ping or silence timer behind.
    run(answered.ws->stop());
    // -1 means that no timer is pending. This rig has its own clock, which the steps of the busy
    // rig did not move.
    EXPECT_EQ(answered.clock.msUntilNextTimer(), -1);
}

// A channel that opens but never completes its upgrade would otherwise hang in connecting forever.
// After 10000 ms it is closed and treated like any other failure.
TEST(WsHandshake, NotCompletedWithinTenSeconds) {
    WsRig rig;
    run(rig.ws->start());
    rig.takeStates();
    rig.clock.advance(9999);
    EXPECT_TRUE(rig.takeStates().empty());
    rig.clock.advance(1);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected, S::reconnecting}));
    EXPECT_EQ(rig.last().closes, 1);
}

TEST(WsRefusals, TooOldTooManyAndSuspended) {
    WsRig rig;
    run(rig.ws->start());
    // Status 426 raises the too-old signal but does not end the retries; the next attempt follows
    // after the normal backoff.
    rig.last().refuse(426);
    rig.settle();
    EXPECT_EQ(rig.tooOld, 1);
    EXPECT_EQ(rig.ws->state(), S::reconnecting);
    rig.clock.advance(1000);
    ASSERT_EQ(rig.opened.size(), 2u);
    // Status 429 raises no signal. It blocks attempts for 60000 ms from the refusal, longer than
    // the backoff of at most 30000, so the state stays at reconnecting until the block ends.
    rig.last().refuse(429);
    rig.takeStates();
    EXPECT_EQ(rig.tooOld, 1);
    // The reconnect timer fires, but no attempt is made during the 60 s.
    rig.clock.advance(59999);
    EXPECT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.ws->state(), S::reconnecting);
    EXPECT_TRUE(rig.takeStates().empty());
    rig.clock.advance(1);
    EXPECT_EQ(rig.opened.size(), 3u);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    rig.last().upgrade();
    rig.settle();
    // The close reason alone decides: the same end with another text, as with "bye" above, is not
    // counted as suspended.
    rig.last().end(QStringLiteral("suspended"));
    rig.settle();
    EXPECT_EQ(rig.suspended, 1);
    EXPECT_EQ(rig.ws->state(), S::reconnecting);
}

TEST(WsPause, GraceKeepsTheSocketThenDropsIt) {
    WsRig rig;
    rig.connect();
    rig.takeStates();
    rig.ws->onAppPaused();
    rig.clock.advance(59999);
    EXPECT_EQ(rig.ws->state(), S::connected);
    EXPECT_EQ(rig.last().closes, 0);
    // Resuming within the grace time cancels the pending drop. The 60000 ms that follow would
    // expose a timer left running.
    rig.ws->onAppResumed();
    rig.clock.advance(60000);
    EXPECT_EQ(rig.ws->state(), S::connected);
    EXPECT_EQ(rig.opened.size(), 1u);

    rig.ws->onAppPaused();
    rig.clock.advance(60000);
    // Only disconnected is published, because reconnecting would promise an attempt that isn't
    // made while paused.
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    EXPECT_EQ(rig.last().closes, 1);
    EXPECT_EQ(rig.clock.msUntilNextTimer(), -1);  // no reconnect while paused
    rig.ws->onAppResumed();
    rig.settle();
    // Resuming opens the new channel at once; the clock is not advanced, so no backoff is
    // involved.
    EXPECT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
}

TEST(WsPause, ZeroGraceDropsAtOnceAndCloseWhilePausedDoesNotReconnect) {
    WsRig rig;
    rig.connect();
    rig.takeStates();
    // With no grace time the drop happens inside the call, without waiting for a timer.
    rig.ws->onAppPaused(0);
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    WsRig other;
    other.connect();
    other.takeStates();
    other.ws->onAppPaused();
    // Here the other end closes during the grace time. The loss is published, but the reconnect is
    // left to the resume.
    other.last().end();
    EXPECT_EQ(other.takeStates(), (std::vector<S>{S::disconnected}));
    // The clock hasn't moved since the pause, so the full grace time is left. A reconnect timer
    // would show up here as 1000 or less.
    EXPECT_EQ(other.clock.msUntilNextTimer(), 60000);  // only the grace timer
}

TEST(WsConnectivity, NetworkLossAndReturn) {
    WsRig rig;
    rig.connect();
    rig.takeStates();
    rig.monitor->changes().add({NetworkKind::wifi});
    rig.settle();
    EXPECT_TRUE(rig.takeStates().empty());  // connected: nothing changes
    // Losing the network drops the connection at once instead of waiting for the silence limit,
    // and no timer is set, since the return of the network triggers the next attempt.
    rig.monitor->changes().add({NetworkKind::none});
    rig.settle();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    EXPECT_EQ(rig.clock.msUntilNextTimer(), -1);
    // An empty list is no network as well: still down, no reconnect set.
    rig.monitor->changes().add({});
    rig.settle();
    // Another report of no network publishes disconnected again, although the state was already
    // that.
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));
    EXPECT_EQ(rig.clock.msUntilNextTimer(), -1);
    EXPECT_EQ(rig.opened.size(), 1u);
    // Back while reconnecting with a grown backoff: connects at once, backoff reset.
    rig.monitor->changes().add({NetworkKind::ethernet});
    rig.settle();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    // Two failures without an upgrade grow the backoff. The first waits a nominal 1000 and leaves
    // 2000 for the next, the second takes 2000 and leaves 4000, the value read below.
    rig.last().end();
    rig.settle();
    rig.clock.advance(rig.clock.msUntilNextTimer());
    rig.last().end();
    rig.settle();
    EXPECT_EQ(rig.ws->backoffMs(), 4000);
    rig.takeStates();
    // A network report during the wait cuts it short: connecting follows without advancing the
    // clock, and the backoff falls back to 1000 so that old failures don't slow the new network.
    rig.monitor->changes().add({NetworkKind::wifi});
    rig.settle();
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::connecting}));
    EXPECT_EQ(rig.ws->backoffMs(), 1000);
}

TEST(WsStop, DuringAConnectNeverReportsConnected) {
    WsRig rig;
    // The gate holds the token request open, so stop() runs while start() is still in the middle
    // of its work.
    rig.tokens->accessGate = std::make_shared<test::Gate>();
    // A QCoro task begins to run when it is called, so start() is already waiting at the gate
    // here. The task is kept and finished further down.
    auto starting = rig.ws->start();
    run(rig.ws->stop());
    // Now start() gets its token after the stop. It must notice this and give up, or a stopped
    // manager would open a channel.
    rig.tokens->accessGate->open();
    run(std::move(starting));
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_EQ(rig.takeStates(), (std::vector<S>{S::disconnected}));

    // A socket that completes its upgrade after being torn down.
    WsRig late;
    run(late.ws->start());
    run(late.ws->stop());
    // The old channel reports success too late. The manager has let go of it, so the report must
    // not bring the state back to connected.
    late.opened.at(0)->upgrade();
    late.settle();
    EXPECT_EQ(late.ws->state(), S::disconnected);
    EXPECT_EQ(late.takeStates(), (std::vector<S>{S::connecting, S::disconnected}));
}

// Of the eight frames three become events: a, b and c. A frame needs an object at the top and a
// text type, or it is dropped without closing the connection. A payload that is missing or not an
// object doesn't cost the event; in b the array is turned into null.
TEST(WsInbound, ParsingRules) {
    WsRig rig;
    rig.connect();
    rig.last().deliver(R"({"type":"a","payload":{"x":1}})");
    rig.last().deliver(R"({"type":"b","payload":[1]})");
    rig.last().deliver(R"({"payload":{"x":1}})");
    rig.last().deliver(R"({"type":7})");
    rig.last().deliver(R"([1,2])");
    rig.last().deliver(R"(not json)");
    rig.last().deliver(R"({"type":"c"})");
    // Leading spaces are valid JSON, so only the size can refuse this frame: the padding alone
    // fills the limit and the object goes over it.
    rig.last().deliver(QString(int(kMaxInboundFrameBytes), QLatin1Char(' ')) + R"({"type":"big"})");
    rig.settle();
    ASSERT_EQ(rig.events.size(), 3u);
    EXPECT_EQ(rig.events[0].type, QStringLiteral("a"));
    EXPECT_EQ(rig.events[0].payload, (Json{{"x", 1}}));
    EXPECT_EQ(rig.events[1].type, QStringLiteral("b"));
    EXPECT_TRUE(rig.events[1].payload.is_null());
    EXPECT_EQ(rig.events[2].type, QStringLiteral("c"));
    EXPECT_EQ(rig.ws->state(), S::connected);
}

// Ids are collected and sent as soon as 100 are together; a smaller rest goes out when 100 ms have
// passed.
TEST(WsAcks, BatchedByHundredOrAfterHundredMs) {
    auto idList = [](int from, int count) {
        std::vector<QString> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(QString::number(from + i));
        }
        return ids;
    };
    // Returns the number of ids in each frame sent so far, in order, and checks on the way that
    // each is an acknowledgement.
    auto sizes = [](const test::FakeChannel& ch) {
        std::vector<size_t> out;
        for (const auto& text : ch.sent) {
            Json f = Json::parse(text.toStdString());
            EXPECT_EQ(f["type"], "message_ack");
            out.push_back(f["payload"]["message_ids"].size());
        }
        return out;
    };
    {
        WsRig rig;
        rig.connect();
        // 250 ids fill two frames of 100 within the call. The other 50, from 200 to 249, wait for
        // the timer.
        rig.ws->sendAck(idList(0, 250));
        EXPECT_EQ(sizes(rig.last()), (std::vector<size_t>{100, 100}));
        rig.clock.advance(99);
        EXPECT_EQ(sizes(rig.last()).size(), 2u);
        rig.clock.advance(1);
        EXPECT_EQ(sizes(rig.last()), (std::vector<size_t>{100, 100, 50}));
        Json last = Json::parse(rig.last().sent.back().toStdString());
        EXPECT_EQ(last["payload"]["message_ids"][0], "200");
        EXPECT_EQ(last["payload"]["message_ids"][49], "249");
    }
    {
        WsRig rig;
        rig.connect();
        rig.ws->sendAck(idList(0, 30));
        rig.clock.advance(50);
        // 30 waiting ids and 80 new ones make 110, so 100 leave at once and 10 stay. They go out
        // 50 ms later, 100 ms after the first call, because the second call does not restart the
        // running timer.
        rig.ws->sendAck(idList(30, 80));
        EXPECT_EQ(sizes(rig.last()), (std::vector<size_t>{100}));
        rig.clock.advance(50);
        EXPECT_EQ(sizes(rig.last()), (std::vector<size_t>{100, 10}));
    }
    {
        WsRig rig;
        rig.connect();
        rig.ws->sendAck(idList(0, 5));
        // The connection ends while five ids wait. They must not be written to the dead channel
        // when their time comes, so its list of sent texts stays empty.
        rig.last().end();
        rig.settle();
        rig.clock.advance(100);
        EXPECT_TRUE(rig.opened.at(0)->sent.empty());
        // The shortest first backoff is 600 ms and only 100 have passed, so the manager is still
        // not connected and refuses new ids.
        EXPECT_THROW(rig.ws->sendAck(idList(0, 1)), StateError);
    }
}

// Senders of content throw while there is no connection, so the caller learns that nothing was
// sent. Presence is dropped silently instead, both while connecting and while waiting to
// reconnect.
TEST(WsSenders, RefusedUnlessConnected) {
    WsRig rig;
    run(rig.ws->start());
    rig.settle();
    try {
        rig.ws->sendRead(QStringLiteral("c"), 1);
        // Reached only if the call didn't throw; without it a missing exception would pass unseen.
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("WebSocket not connected"));
    }
    EXPECT_THROW(rig.ws->sendChannelEdit(QStringLiteral("c"), 1, QStringLiteral("t")), StateError);
    EXPECT_NO_THROW(rig.ws->sendPresence(true));
    // A refusal with no HTTP status is handled as a plain failure.
    rig.last().refuse(std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.ws->state(), S::reconnecting);
    EXPECT_NO_THROW(rig.ws->sendPresence(false));
    EXPECT_TRUE(rig.opened.at(0)->sent.empty());
}

// Compares whole frames as text, so the order of keys and the absence of optional ones count too.
// The calls and the golden list are matched by position: a new call needs its line at the same
// place in the list.
TEST(WsSenders, GoldenFrames) {
    WsRig rig;
    rig.connect();
    auto& ch = rig.last();
    const std::vector<WsRecipientPayload> recipients = {{QStringLiteral("u1"), 3, QStringLiteral("Y2lw"), 11}};
    rig.ws->sendMessage(QStringLiteral("conv"), QStringLiteral("m1"), recipients);
    // The first member picks the form. False gives send_message with conversation_id and
    // message_id, true gives secret_send with channel_id and client_msg_id for the same two texts.
    // An unset hand-out or slice leaves its key out, while an empty target list is still written
    // as [].
    SenderKeyFrame group{false,
                         QStringLiteral("g1"),
                         QStringLiteral("m2"),
                         QStringLiteral("c"),
                         12,
                         {{QStringLiteral("u1"), 1, QStringLiteral("h")}, {QStringLiteral("u2"), 2, std::nullopt}},
                         WsFrameSlice{std::nullopt, QStringLiteral("u2")}};
    rig.ws->sendSenderKeyFrame(group);
    SenderKeyFrame secret{true, QStringLiteral("ch1"), QStringLiteral("cm"), QStringLiteral("c"), 12, {}, std::nullopt};
    rig.ws->sendSenderKeyFrame(secret);
    rig.ws->sendChannelMessage(QStringLiteral("ch"), QStringLiteral("cm"), QStringLiteral("hi"));
    // The same call as before with its optional values given; attachment, forwarded and reply_to
    // appear only in this second frame.
    rig.ws->sendChannelMessage(QStringLiteral("ch"), QStringLiteral("cm"), QStringLiteral("hi"),
                               Json{{"attachment_id", "a"}, {"kind", "file"}}, true, 42);
    rig.ws->sendChannelEdit(QStringLiteral("ch"), 7, QStringLiteral("new"));
    rig.ws->sendChannelDelete(QStringLiteral("ch"), 7);
    // The flag is written even when false, since it tells taking a reaction away from adding one.
    rig.ws->sendChannelReact(QStringLiteral("ch"), 7, QStringLiteral("👍"), false);
    rig.ws->sendChannelForward(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("cm"),
                               QStringLiteral("cap"));
    rig.ws->sendCommandUse(QStringLiteral("cc"), QStringLiteral("ch"), QStringLiteral("b"), QStringLiteral("ban"),
                           Json{{"user", "u1"}, {"days", 3}});
    // This value doesn't fit in 32 bits, so the frame shows that it stays a whole 64-bit number
    // with no rounding or exponent.
    rig.ws->sendRead(QStringLiteral("conv"), 1767225600123);
    rig.ws->sendPresence(true);
    rig.ws->sendPresence(false);
    rig.ws->sendVoicePresence(QStringLiteral("v"), QStringLiteral("voice_join"));
    rig.ws->sendVoicePresence(QStringLiteral("v"), QStringLiteral("voice_leave"));
    rig.ws->sendVoiceKey(QStringLiteral("v"), 4, recipients);
    rig.ws->sendCallControl(QStringLiteral("call"), QStringLiteral("conv"), QStringLiteral("u2"),
                            QStringLiteral("call_hangup"));
    rig.ws->sendCallControl(QString(), QStringLiteral("conv"), QStringLiteral("u2"), QStringLiteral("call_busy"));
    rig.ws->sendCallSignal(QStringLiteral("call"), QStringLiteral("conv"), recipients, QStringLiteral("call_invite"),
                           true);
    // Without the last argument the video key is left out, not written as false.
    rig.ws->sendCallSignal(QStringLiteral("call"), QStringLiteral("conv"), recipients, QStringLiteral("call_key"));
    const std::vector<const char*> golden = {
        R"({"type":"send_message","payload":{"conversation_id":"conv","message_id":"m1","recipients":[{"user_id":"u1","device_id":3,"ciphertext":"Y2lw","msg_type":11}]}})",
        R"({"type":"send_message","payload":{"conversation_id":"g1","message_id":"m2","ciphertext":"c","msg_type":12,"targets":[{"user_id":"u1","device_id":1,"key_hand_out":"h"},{"user_id":"u2","device_id":2}],"slice":{"through":"u2"}}})",
        R"({"type":"secret_send","payload":{"channel_id":"ch1","client_msg_id":"cm","ciphertext":"c","msg_type":12,"targets":[]}})",
        R"({"type":"channel_send","payload":{"channel_id":"ch","client_msg_id":"cm","text":"hi"}})",
        R"({"type":"channel_send","payload":{"channel_id":"ch","client_msg_id":"cm","text":"hi","attachment":{"attachment_id":"a","kind":"file"},"forwarded":true,"reply_to":42}})",
        R"({"type":"channel_edit","payload":{"channel_id":"ch","message_id":7,"text":"new"}})",
        R"({"type":"channel_delete","payload":{"channel_id":"ch","message_id":7}})",
        R"({"type":"channel_react","payload":{"channel_id":"ch","message_id":7,"emoji":"👍","on":false}})",
        R"({"type":"channel_forward","payload":{"source_channel_id":"s","source_storage_key":"k","dest_channel_id":"d","client_msg_id":"cm","caption":"cap"}})",
        R"({"type":"command_use","payload":{"client_cmd_id":"cc","channel_id":"ch","bot_id":"b","command":"ban","blanks":{"user":"u1","days":3}}})",
        R"({"type":"read","payload":{"conversation_id":"conv","read_up_to_ts":1767225600123}})",
        R"({"type":"presence","payload":{"state":"active"}})",
        R"({"type":"presence","payload":{"state":"idle"}})",
        R"({"type":"voice_join","payload":{"channel_id":"v"}})",
        R"({"type":"voice_leave","payload":{"channel_id":"v"}})",
        R"({"type":"voice_key","payload":{"channel_id":"v","key_version":4,"recipients":[{"user_id":"u1","device_id":3,"ciphertext":"Y2lw","msg_type":11}]}})",
        R"({"type":"call_hangup","payload":{"conversation_id":"conv","to_user":"u2","call_id":"call"}})",
        R"({"type":"call_busy","payload":{"conversation_id":"conv","to_user":"u2"}})",
        R"({"type":"call_invite","payload":{"conversation_id":"conv","call_id":"call","recipients":[{"user_id":"u1","device_id":3,"ciphertext":"Y2lw","msg_type":11}],"video":true}})",
        R"({"type":"call_key","payload":{"conversation_id":"conv","call_id":"call","recipients":[{"user_id":"u1","device_id":3,"ciphertext":"Y2lw","msg_type":11}]}})",
    };
    // An assertion that stops the test, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(ch.sent.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) {
        EXPECT_EQ(ch.sent[i], QString::fromUtf8(golden[i])) << i;
    }
    // bytes() gives the size of the complete frame, including the type and payload wrapper, and
    // not just the ciphertext.
    EXPECT_EQ(group.bytes(), std::string(golden[1]).size());
    // Acknowledgements are checked apart from the list because they wait 100 ms for more ids and
    // so would not keep their place among the calls.
    rig.ws->sendAck({QStringLiteral("a"), QStringLiteral("b")});
    rig.clock.advance(100);
    EXPECT_EQ(ch.sent.back(), QStringLiteral(R"({"type":"message_ack","payload":{"message_ids":["a","b"]}})"));
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

// The token is part of the address, so logging the address could reveal it. A refused attempt
// makes the manager log, and each line must then show token=*** in place of the real text.
TEST(WsLogging, TheTokenNeverReachesTheLog) {
    std::vector<QString> lines;
    const int window = log::setThrottleWindowMs(0);
    // The sink writes to a local vector by reference, so it has to be replaced before the test
    // returns. The former sink and throttle window are kept here and put back below.
    log::Sink previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    {
        // The inner block destroys the rig while the sink is still in place, so lines logged
        // during its teardown are checked as well.
        test::WsRig rig;
        rig.tokens->access = QStringLiteral("s3cr3t-token");
        test::run(rig.ws->start());
        rig.last().refuse(426);
        rig.settle();
    }
    log::setSink(previous);
    log::setThrottleWindowMs(window);
    // Guards against an empty success: with nothing logged, the check for the token would pass
    // without proving anything.
    bool sawAddress = false;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();
        sawAddress = sawAddress || line.contains(QStringLiteral("token=***"));
    }
    EXPECT_TRUE(sawAddress);
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

// One wifi or ethernet entry is enough, even next to mobile, as the second row shows. An empty
// list counts as no network and so is not unmetered.
TEST(NetworkStatusTest, UnmeteredOnlyForWifiOrEthernet) {
    struct Row {
        std::vector<NetworkKind> now;
        bool unmetered;
    };
    const std::vector<Row> rows = {
        {{NetworkKind::wifi}, true},
        {{NetworkKind::mobile, NetworkKind::ethernet}, true},
        {{NetworkKind::mobile}, false},
        {{NetworkKind::none}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        auto monitor = std::make_shared<test::FakeMonitor>();
        monitor->now = row.now;
        EXPECT_EQ(test::run(NetworkStatus(monitor).isUnmetered()), row.unmetered);
    }
}

}  // namespace
}  // namespace kavru

namespace kavru {
namespace {

TEST(WsInbound, DeeplyNestedInputIsRefusedNotACrash) {
    // 200000 open arrays inside one another could exhaust the stack of a parser that calls itself
    // for each level. The text is balanced and well formed, so only its depth can be the reason to
    // refuse it.
    const std::string deep =
        R"({"type":"x","payload":{"a":)" + std::string(200000, '[') + std::string(200000, ']') + "}}";
    EXPECT_FALSE(tryParseWsEvent(deep));
    EXPECT_FALSE(jsonDepthWithin(deep));
    // Brackets inside a string don't add to the depth, and the escaped quote doesn't end the
    // string, so the braces after it are still text. The real depth is one.
    EXPECT_TRUE(
        jsonDepthWithin(R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{"})"));
    // Three real array levels around a string that holds a quote and a bracket: a scanner that
    // took either one as structure would lose count.
    EXPECT_TRUE(tryParseWsEvent(R"({"type":"x","payload":{"a":[[["\"]"]]]}})"));
    // The same depth limit has to hold for HTTP answers. A success with this body can't be turned
    // into a result, so the call ends in a parse error.
    test::ScriptedApi s([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse{200, {}, QByteArray::fromStdString(deep)};
    });
    // The rig goes on owning the client. The shared pointer gets a deleter that does nothing, so
    // the client isn't deleted twice.
    EXPECT_THROW(test::run(UserApi(std::shared_ptr<ApiClient>(s.api.get(), [](ApiClient*) {})).getMe()), ApiParseError);
    test::ScriptedApi refused([&](const HttpRequest&) -> QCoro::Task<HttpResponse> {
        co_return HttpResponse{500, {}, QByteArray::fromStdString(deep)};
    });
    try {
        test::run(refused.api->get(QStringLiteral("/v1/x")));
        FAIL();
    } catch (const HttpFailure& f) {
        // On an error answer the unreadable body must not hide the failure itself: the status 500
        // is kept, and only the code that would come from the body is absent.
        EXPECT_FALSE(f.error()->code());
        EXPECT_EQ(f.error()->status(), 500);
    }
}

}  // namespace
}  // namespace kavru
