// Friend-request, ringing and missed-call notices, call sounds and the
// call-push bridge.

#include "core/notification/call_notices.h"
#include "core/notification/notification_ids.h"
#include "core/notification/voip_push_bridge.h"
#include "platform/notifications/fake_notification_facility.h"
#include "tests/unit/notification/notification_db.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/async/completer.h"
#include "base/channels/linked_messengers.h"
#include "base/log/log.h"

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

using calls::CallEndReason;
using calls::CallSession;
using calls::CallState;
using calls::CallTone;
using calls::CallTones;

// Each test gets a new fixture, so neither recorded notifications nor the window state carry over.
// In the facility, `shows` is the history of draws and `current` what is still on screen.
class CallNoticesTest : public test::NotificationDbTest {
protected:
    platform::FakeNotificationFacility facility;
    test::FakeWindow window;
};

TEST_F(CallNoticesTest, FriendRequestsShareOneNotificationAndRespectFocus) {
    DesktopFriendNotifier notifier(test::english(), facility, window, *db, avatarRoot());
    // A focused window suppresses the notice altogether; a visible window without focus does not.
    window.state = AppWindowState::focused;
    runTask(notifier.showIncomingRequest("0123456789ab", std::nullopt));
    EXPECT_TRUE(facility.shows.empty());

    window.state = AppWindowState::visibleUnfocused;
    // With no name stored or passed, the title falls back to "user " and the first eight
    // characters of the id.
    runTask(notifier.showIncomingRequest("0123456789ab", std::nullopt));
    name("u2", std::nullopt, QStringLiteral("carol"));
    const QString picture = cachePicture("user", "u2");
    // The stored name wins over the one passed in: "carol" is shown and "ignored" is not. For u3
    // nothing is stored, so the passed "dave" is used.
    runTask(notifier.showIncomingRequest("u2", QStringLiteral("ignored")));
    runTask(notifier.showIncomingRequest("u3", QStringLiteral("dave")));
    ASSERT_EQ(facility.shows.size(), 3u);
    EXPECT_EQ(facility.shows[0].title, "user 01234567");
    EXPECT_EQ(facility.shows[0].body, "sent you a friend request");
    EXPECT_EQ(facility.shows[1].title, "carol");
    EXPECT_EQ(facility.shows[1].picturePath, picture);
    EXPECT_EQ(facility.shows[2].title, "dave");
    // Three draws but one notification on screen, because every request uses the same id and
    // replaces the one before.
    EXPECT_EQ(facility.current.size(), 1u);
    EXPECT_EQ(facility.current.begin()->first, 914759154);
}

// Records the calls as text, so a test can compare order and flags in one go. The conversation and
// the caller are not logged.
class FakeDoorbell final : public CallDoorbell {
public:
    std::vector<QString> log;
    QCoro::Task<void> show(QString callId, QString, QString, bool video) override {
        log.push_back(QStringLiteral("show %1%2").arg(callId, video ? " video" : ""));
        co_return;
    }
    QCoro::Task<void> cancel(bool missed, bool video) override {
        log.push_back(QStringLiteral("cancel%1%2").arg(missed ? " missed" : "", video ? " video" : ""));
        co_return;
    }
};

// Builds a session with fixed ids; the expected logs, payloads and notification ids in the tests
// below rely on K, C and bob.
CallSession session(CallState state, CallEndReason reason = CallEndReason::none, bool video = false) {
    CallSession s;
    s.state = state;
    s.callId = QStringLiteral("K");
    s.conversationId = QStringLiteral("C");
    s.peerUserId = QStringLiteral("bob");
    s.endReason = reason;
    s.video = video;
    return s;
}

// A ring that hangs up or times out counts as missed, while declining or connecting just takes the
// notification away; the later active state adds nothing. With the window focused no ring is
// drawn, yet a timeout is still reported as missed.
TEST_F(CallNoticesTest, TheDoorbellFollowsTheSessions) {
    const struct {
        AppWindowState window;
        std::vector<CallSession> sessions;
        std::vector<QString> log;
    } cases[] = {
        {AppWindowState::hidden,
         {session(CallState::incomingRinging, {}, true), session(CallState::ended, CallEndReason::hungUp, true)},
         {"show K video", "cancel missed video"}},
        {AppWindowState::hidden,
         {session(CallState::incomingRinging), session(CallState::ended, CallEndReason::ringTimeout)},
         {"show K", "cancel missed"}},
        {AppWindowState::hidden,
         {session(CallState::incomingRinging), session(CallState::connecting), session(CallState::active)},
         {"show K", "cancel"}},
        {AppWindowState::hidden,
         {session(CallState::incomingRinging), session(CallState::ended, CallEndReason::declined)},
         {"show K", "cancel"}},
        {AppWindowState::focused,
         {session(CallState::incomingRinging), session(CallState::ended, CallEndReason::ringTimeout)},
         {"cancel missed"}},
    };
    for (const auto& c : cases) {
        FakeDoorbell doorbell;
        window.state = c.window;
        Stream<CallSession> sessions;
        IncomingCallDoorbell observer(doorbell, window);
        observer.bind(sessions, session(CallState::idle));
        for (const auto& s : c.sessions) {
            sessions.add(s);
            // Lets the observer get its focus answer and draw the ring before the next session
            // arrives. Without it the ring would already be over when the answer came, which the
            // next test covers.
            drain();
        }
        EXPECT_EQ(doorbell.log, c.log);
        runTask(observer.dispose());
        // Disposing cancels once more without a missed call, so a plain "cancel" comes last even
        // after "cancel missed video".
        EXPECT_EQ(doorbell.log.back(), "cancel");
    }
}

// Leaves the question about focus open until the test completes `answer`, which makes room for
// events in between.
class SlowWindow final : public WindowFocus {
public:
    Completer<AppWindowState> answer;
    QCoro::Task<AppWindowState> confirmedWindowState() override {
        auto wait = answer.future();
        co_return co_await std::move(wait);
    }
};

TEST_F(CallNoticesTest, ARingEndedBeforeTheFocusAnswerIsNotDrawn) {
    FakeDoorbell doorbell;
    SlowWindow slow;
    Stream<CallSession> sessions;
    IncomingCallDoorbell observer(doorbell, slow);
    observer.bind(sessions, session(CallState::incomingRinging));
    sessions.add(session(CallState::ended, CallEndReason::cancelled));
    drain();
    // Hidden is the answer that would allow a draw. The ring has ended by now, so the observer
    // must look at the session again after waiting, or a dead call would ring on screen.
    slow.answer.complete(AppWindowState::hidden);
    drain();
    EXPECT_EQ(doorbell.log, std::vector<QString>{"cancel"});
    runTask(observer.dispose());
}

// The ring and the missed call share an id made from the call id, so the second replaces the
// first. The doorbell remembers the call it shows; a cancel without one does nothing, and a cancel
// uses up the memory.
TEST_F(CallNoticesTest, ARingBecomesAMissedCallInTheSamePlace) {
    DesktopCallDoorbell doorbell(test::english(), facility, *db, avatarRoot());
    runTask(doorbell.cancel(true, false));  // nothing rung: nothing
    EXPECT_TRUE(facility.shows.empty());
    runTask(doorbell.show("K", "C", "bob", true));
    EXPECT_EQ(facility.shows.back().title, "Incoming video call");
    EXPECT_EQ(facility.shows.back().body, "Click to open Kavru");
    EXPECT_EQ(facility.shows.back().payload, "call:K");
    // The notification itself asks for no sound; ringing goes through CallTones, tested further
    // down.
    EXPECT_FALSE(facility.shows.back().sound);
    runTask(doorbell.cancel(true, true));
    EXPECT_EQ(facility.shows.back().title, "Missed video call");
    // The payload changes from the call to the conversation, as there is no longer a call to open.
    EXPECT_EQ(facility.shows.back().payload, "msg:C");
    EXPECT_EQ(facility.shows.back().id, notificationIdOf(u"K"));
    runTask(doorbell.cancel(true, true));  // forgotten already
    // Still the ring and one missed notice: the repeated cancel drew nothing.
    EXPECT_EQ(facility.shows.size(), 2u);

    DesktopCallDoorbell turkishBell(test::turkish(), facility, *db, avatarRoot());
    // An empty conversation and caller do not stop a ring from being drawn.
    runTask(turkishBell.show("L", "", "", false));
    EXPECT_EQ(facility.shows.back().title, "Gelen sesli arama");
    EXPECT_EQ(facility.shows.back().body, QStringLiteral("Kavru'yu açmak için tıkla"));
    // Not missed, so the notification is withdrawn by its id and nothing is drawn in its place.
    runTask(turkishBell.cancel(false, false));
    EXPECT_EQ(facility.cancels.back(), notificationIdOf(u"L"));

    DesktopMissedCallNotice notice(test::turkish(), facility);
    runTask(notice.unknownCaller("", "C"));
    runTask(notice.unknownCaller("M", ""));
    EXPECT_EQ(facility.shows.back().title, QStringLiteral("Cevapsız arama"));
    // Without a conversation the payload falls back to the call id.
    EXPECT_EQ(facility.shows.back().payload, "call:M");
}

// A ring that ends while its notification is still on the way: nothing of
// it may stay on screen (a ringing notification never expires), and a
// missed call takes its place.
TEST_F(CallNoticesTest, ARingEndedBeforeItsDrawFinishedLeavesNoRingBehind) {
    // The two points at which the end can overtake the draw: before the facility has been asked,
    // while the picture is looked up, and after, while the facility is still working on the
    // request.
    enum class EndsWhile { pictureLookedUp, drawInFlight };
    const struct {
        EndsWhile when;
        bool missed;
        std::optional<QString> left;  // the title shown at the end; none: nothing
    } cases[] = {
        {EndsWhile::pictureLookedUp, false, std::nullopt},
        {EndsWhile::pictureLookedUp, true, QStringLiteral("Missed call")},
        {EndsWhile::drawInFlight, false, std::nullopt},
        {EndsWhile::drawInFlight, true, QStringLiteral("Missed call")},
    };
    cachePicture("user", "bob");
    for (const auto& c : cases) {
        // A facility of its own for each case, so what is on screen at the end comes from this
        // case alone.
        platform::FakeNotificationFacility screen;
        DesktopCallDoorbell doorbell(test::english(), screen, *db, avatarRoot());
        const bool inFlight = c.when == EndsWhile::drawInFlight;
        screen.holdShows = inFlight;
        // Without a caller there is no picture to look up: the draw starts at once.
        auto showing = doorbell.show("K", "C", inFlight ? "" : "bob", false);
        // The hold is meant for the ring's draw only, so it is switched off before cancel makes
        // its own calls.
        screen.holdShows = false;
        // QCoro tasks start running when they are called, so from here on the draw and the cancel
        // are both under way. Awaiting the first before this line would remove the overlap under
        // test.
        auto ending = doorbell.cancel(c.missed, false);
        // Lets the held draw finish after the cancel has begun, the order in which a late ring
        // could reappear or cover the missed call.
        screen.releaseShows();
        runTask(std::move(showing));
        runTask(std::move(ending));
        // Asks for what is on screen now and not for the history, since a ring may be drawn
        // briefly as long as it does not stay.
        const auto shown = runTask(screen.shown());
        if (!c.left) {
            EXPECT_TRUE(shown.empty()) << int(c.when) << " " << c.missed;
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << int(c.when) << " " << c.missed;
        EXPECT_EQ(shown[0].id, notificationIdOf(u"K"));
        EXPECT_EQ(shown[0].title, *c.left) << int(c.when);
    }
}

// Writes each request down in the order it arrives, so a test sees whether a stop precedes the
// next sound. A tone other than connected or busy is logged as "play ended".
class FakeTones final : public CallTones {
public:
    std::vector<QString> log;
    QCoro::Task<void> ring(QString id) override { return note("ring " + id); }
    QCoro::Task<void> stopRing(QString id) override { return note("stopRing " + id); }
    QCoro::Task<void> ringback(bool video) override { return note(video ? "ringback video" : "ringback"); }
    QCoro::Task<void> stopRingback() override { return note("stopRingback"); }
    QCoro::Task<void> play(CallTone tone) override {
        return note(tone == CallTone::connected ? "play connected"
                    : tone == CallTone::busy    ? "play busy"
                                                : "play ended");
    }
    QCoro::Task<void> settle() override { return note("settle"); }
    QCoro::Task<void> release() override { return note("release"); }

private:
    QCoro::Task<void> note(QString what) {
        log.push_back(what);
        co_return;
    }
};

// The tone at the end depends on how the call ended: unreachable gives the busy tone, a timeout
// while calling out or hanging up an active call gives the ended tone, and a cancelled or
// unanswered incoming ring gives none. In these cases "settle" closes a call that was still
// ringing, but not one that was already active.
TEST_F(CallNoticesTest, CallSoundsFollowTheSessions) {
    const struct {
        CallSession seed;
        std::vector<CallSession> sessions;
        std::vector<QString> log;
    } cases[] = {
        // The seed rings but plays no one-shot tone.
        {session(CallState::active), {}, {}},
        {session(CallState::incomingRinging), {session(CallState::active)}, {"ring K", "stopRing K", "play connected"}},
        {session(CallState::idle),
         {session(CallState::outgoingRinging, {}, true), session(CallState::ended, CallEndReason::unreachable)},
         {"ringback video", "stopRingback", "play busy", "settle"}},
        {session(CallState::outgoingRinging),
         {session(CallState::ended, CallEndReason::ringTimeout)},
         {"ringback", "stopRingback", "play ended", "settle"}},
        {session(CallState::outgoingRinging),
         {session(CallState::ended, CallEndReason::cancelled)},
         {"ringback", "stopRingback", "settle"}},
        {session(CallState::idle),
         {session(CallState::incomingRinging), session(CallState::ended, CallEndReason::hungUp)},
         {"ring K", "stopRing K", "settle"}},
        {session(CallState::active), {session(CallState::ended, CallEndReason::hungUp)}, {"play ended"}},
    };
    for (const auto& c : cases) {
        FakeTones tones;
        Stream<CallSession> sessions;
        CallSounds sounds(tones);
        sounds.bind(sessions, c.seed);
        // Unlike in the doorbell test, the sessions arrive back to back with no drain between
        // them, so the sounds must keep their order by themselves.
        for (const auto& s : c.sessions) sessions.add(s);
        drain();
        EXPECT_EQ(tones.log, c.log);
        runTask(sounds.dispose());
        EXPECT_EQ(tones.log.back(), "release");
    }
    // Another call ringing in replaces the ring.
    FakeTones tones;
    Stream<CallSession> sessions;
    CallSounds sounds(tones);
    sounds.bind(sessions, session(CallState::incomingRinging));
    auto other = session(CallState::incomingRinging);
    // A different call id in the same state has to count as a change. The old ring must stop
    // before the new one starts, or both would sound.
    other.callId = QStringLiteral("L");
    sessions.add(other);
    drain();
    EXPECT_EQ(tones.log, (std::vector<QString>{"ring K", "stopRing K", "ring L"}));
    runTask(sounds.dispose());
}

// An account signed in as u1 on device 3 whose server deletion can succeed, throw or hang. The
// attempt is logged first, so it can be seen in all three cases.
class FakeAccount final : public VoipPushAccount {
public:
    std::vector<QString> log;
    bool hangDelete = false;
    bool failDelete = false;
    // Not completed by any test, so a deletion waiting on it ends only when the bridge gives up.
    Completer<void> never;
    QCoro::Task<std::optional<QString>> userId() override { co_return QStringLiteral("u1"); }
    QCoro::Task<std::optional<int64_t>> deviceId() override { co_return 3; }
    QCoro::Task<void> deleteServerToken() override {
        log.push_back("delete");
        if (failDelete) throw std::runtime_error("refused");
        if (hangDelete) {
            auto wait = never.future();
            co_await std::move(wait);
        }
    }
    QCoro::Task<void> forgetStoredToken() override {
        log.push_back("forget");
        co_return;
    }
};

// On a platform without the native half the bridge must still count as registered, answer false to
// both starts and throw nothing. The host channel exists from the beginning but gets its handler
// only in the second half.
TEST_F(CallNoticesTest, TheCallPushBridgeFindsNoNativeSideAndStaysQuiet) {
    LinkedMessengers messengers;
    MethodChannel host(QStringLiteral("kavru/voip_push"), messengers.host());
    std::vector<QString> calls;
    FakeAccount account;
    VoipPushBridge bridge(messengers.app(), account, clock);
    runTask(bridge.registerDevice());
    runTask(bridge.registerDevice());
    EXPECT_TRUE(bridge.registered());
    EXPECT_FALSE(runTask(bridge.startChannelService({})));
    EXPECT_FALSE(runTask(bridge.startShareService()));
    runTask(bridge.endSession());
    runTask(bridge.answerIncomingCall(""));

    // With a native side the calls would arrive: register once, the device every time.
    host.setMethodCallHandler([&](const MethodCall& call) -> QVariant {
        calls.push_back(call.method);
        if (call.method == QLatin1String("startChannelService")) return true;
        // Methods other than the start are answered as not implemented, and the bridge has to
        // carry on regardless.
        throw ChannelNotImplemented();
    });
    // A new bridge is needed because the first one already considers itself registered and would
    // not send "register" again.
    VoipPushBridge native(messengers.app(), account, clock);
    runTask(native.registerDevice());
    runTask(native.registerDevice());
    EXPECT_TRUE(runTask(native.startChannelService({})));
    // Two registrations give one "register" and two "setSignedInDevice". The first bridge's calls
    // are absent, as they were made before the handler was set.
    EXPECT_EQ(calls,
              (std::vector<QString>{"register", "setSignedInDevice", "setSignedInDevice", "startChannelService"}));
}

TEST_F(CallNoticesTest, ANativeErrorIsLoggedAndSwallowedAndAStartWaitsFiveSecondsAtMost) {
    LinkedMessengers messengers;
    MethodChannel host(QStringLiteral("kavru/voip_push"), messengers.host());
    // The expected log line is built from the message "line busy"; the code BUSY is not looked
    // for.
    host.setMethodCallHandler([](const MethodCall&) -> QVariant { throw ChannelError("BUSY", "line busy"); });
    FakeAccount account;
    VoipPushBridge bridge(messengers.app(), account, clock);
    std::vector<QString> lines;
    // The sink is shared by the whole process and this one writes to a local vector, so the
    // previous sink must be put back before the test returns.
    auto previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    // Pairs the method name on the channel with the bridge call that sends it. They often differ:
    // endSession goes out as setSignedInDevice and missedIncomingCall as missedCall.
    const struct {
        const char* method;
        std::function<QCoro::Task<void>()> run;
    } cases[] = {
        {"setSignedInDevice", [&] { return bridge.endSession(); }},
        {"startInCallService", [&] { return bridge.startInCallService("K", "Alice"); }},
        {"stopInCallService", [&] { return bridge.stopInCallService(); }},
        {"endCall", [&] { return bridge.endIncomingCall("K", "hung_up"); }},
        {"missedCall", [&] { return bridge.missedIncomingCall("K", "c1", true); }},
        {"answerCall", [&] { return bridge.answerIncomingCall("K"); }},
        {"rejectCall", [&] { return bridge.rejectIncomingCall("K"); }},
        {"updateSessionNotification", [&] { return bridge.updateSessionNotification({}); }},
        {"stopChannelService", [&] { return bridge.stopChannelService(); }},
        {"stopShareService", [&] { return bridge.stopShareService(); }},
        {"startChannelService", [&]() -> QCoro::Task<void> { EXPECT_FALSE(co_await bridge.startChannelService({})); }},
        {"startShareService", [&]() -> QCoro::Task<void> { EXPECT_FALSE(co_await bridge.startShareService()); }},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_NO_THROW(runTask(c.run())) << c.method;
        // Exactly one line per failure. It is an ASSERT because the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << c.method;
        EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.method) + " failed: line busy")) << lines[0].toStdString();
    }

    // A native side that never answers: the start gives up after 5 s, false.
    Completer<QVariant> never;
    host.setAsyncMethodCallHandler([&](MethodCall) -> QCoro::Task<QVariant> {
        auto wait = never.future();
        co_return co_await std::move(wait);
    });
    for (const char* name : {"startChannelService", "startShareService"}) {
        const QString method = QString::fromUtf8(name);
        lines.clear();
        auto start = method == "startChannelService" ? bridge.startChannelService({}) : bridge.startShareService();
        // Lets the call reach the handler and begin its wait before the clock moves; a wait that
        // began later would also end later.
        drain();
        // Stops one millisecond short of the limit, where nothing may have been logged; the single
        // millisecond after that must end the wait. Together they pin the limit from both sides.
        clock.advance(VoipPushBridge::kWaitMs - 1);
        drain();
        EXPECT_TRUE(lines.empty()) << name;
        clock.advance(1);
        EXPECT_FALSE(runTask(std::move(start))) << name;
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_TRUE(lines[0].contains(method + " timed out")) << lines[0].toStdString();
    }
    // The late answers change nothing.
    lines.clear();
    // Both starts asked through this one completer and have given up by now. Their answers
    // arriving late must neither throw nor log.
    never.complete(QVariant(true));
    drain();
    log::setSink(previous);
    EXPECT_TRUE(lines.empty());
}

// The stored token is forgotten in every case. The server is asked to delete it only when
// tellServer is set, and neither an error nor silence from the server may keep the sign-out from
// finishing.
TEST_F(CallNoticesTest, SignOutTellsTheServerOnlyWhenAskedAndNeverWaitsLong) {
    LinkedMessengers messengers;
    const struct {
        bool tellServer;
        bool hang;
        bool fail;
        std::vector<QString> log;
    } cases[] = {
        {true, false, false, {"delete", "forget"}},
        {true, false, true, {"delete", "forget"}},
        {false, false, false, {"forget"}},
    };
    for (const auto& c : cases) {
        FakeAccount account;
        account.failDelete = c.fail;
        VoipPushBridge bridge(messengers.app(), account, clock);
        runTask(bridge.clearForLogout(c.tellServer));
        EXPECT_EQ(account.log, c.log);
    }
    FakeAccount slow;
    slow.hangDelete = true;
    VoipPushBridge bridge(messengers.app(), slow, clock);
    auto signOut = bridge.clearForLogout(true);
    drain();
    // The deletion has begun and the token is not yet forgotten, so the sign-out is really waiting
    // at this point.
    EXPECT_EQ(slow.log, std::vector<QString>{"delete"});
    // Moves the fake clock by the full limit, so no real time passes. The sign-out then goes on to
    // "forget" although the deletion has still not returned.
    clock.advance(VoipPushBridge::kWaitMs);
    runTask(std::move(signOut));
    EXPECT_EQ(slow.log, (std::vector<QString>{"delete", "forget"}));
}

}  // namespace
}  // namespace kavru::notification
