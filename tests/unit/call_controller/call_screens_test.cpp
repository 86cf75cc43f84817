/*
 * Checks the rules and cubits behind the call screens: which text a call state yields, which
 * picture takes the stage, and when a screen moves on, leaves or resets the call. The rule tests
 * are tables run over plain functions, in English and Turkish where text comes out. The cubit
 * tests publish call states by hand and read one log shared by the fake call and the fake place,
 * so the order of events and route moves is checked together. Loop work runs on drain(), clock
 * work on settle() or clock.advance(), and several tests look at the log between the two.
 */
#include "features/calls/call_screen_cubit.h"
#include "features/calls/call_screen_rules.h"
#include "features/calls/call_strip.h"
#include "features/shell/shell_ports.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <map>
#include <stdexcept>

namespace kavru::calls {
namespace {

const AppLocalizations& callScreensTestTexts(bool turkish) {
    return lookupAppLocalizations(turkish ? QStringLiteral("tr") : QStringLiteral("en"));
}

// Gives a state with a peer and a call id already set, so a test only fills in what its case is
// about. The peer id is longer than eight characters and is also the key under which the name
// tests store "Ayşe".
CallBlocState callScreensTestState(CallState state, CallEndReason reason = CallEndReason::none) {
    CallBlocState s;
    s.session.state = state;
    s.session.endReason = reason;
    s.session.peerUserId = QStringLiteral("0123456789abcdef");
    s.session.callId = QStringLiteral("call-1");
    return s;
}

// Turns an event into a short word for the log. Only the display name carries its payload along,
// since the tests need to see which name was found. An event not listed here is logged as "other"
// instead of being dropped, so an unexpected one still breaks a comparison of the whole log.
QString callScreensTestEventName(const CallBlocEvent& event) {
    if (std::holds_alternative<CallReset>(event)) return QStringLiteral("reset");
    if (std::holds_alternative<CallAcceptIncoming>(event)) return QStringLiteral("accept");
    if (std::holds_alternative<CallDeclineIncoming>(event)) return QStringLiteral("decline");
    if (std::holds_alternative<CallCancelOutgoing>(event)) return QStringLiteral("cancel");
    if (std::holds_alternative<CallHangup>(event)) return QStringLiteral("hangup");
    if (std::holds_alternative<CallToggleMute>(event)) return QStringLiteral("mute");
    if (const auto* named = std::get_if<CallSetPeerDisplayName>(&event)) return QStringLiteral("name:") + named->name;
    return QStringLiteral("other");
}

// The call as a screen sees it, published by the test; the events added
// are written to the same log as the routes' moves.
class CallScreensTestCall final : public CallScreenCall {
public:
    // Keeps a reference to the log, which therefore has to outlive this object.
    explicit CallScreensTestCall(QStringList& log) : log_(log) {}
    const CallBlocState& callState() const override { return state_; }
    Stream<CallBlocState>& callStates() override { return states_; }
    void addCallEvent(CallBlocEvent event) override { log_ << callScreensTestEventName(event); }
    Observable<CallStackCorner>& stackCorner() override { return corner_; }
    // The state is stored before it goes out on the stream, so a listener that asks callState()
    // while handling the change finds the same value it was told.
    void publish(CallBlocState next) {
        state_ = std::move(next);
        states_.add(state_);
    }
    // The controller's state changes at once; its stream tells later.
    void changeUntold(CallBlocState next) { state_ = std::move(next); }

private:
    QStringList& log_;
    CallBlocState state_;
    Stream<CallBlocState> states_;
    Observable<CallStackCorner> corner_{CallStackCorner::bottomRight};
};

// Only records the moves it is asked to make. Neither leave() nor replaceWithActive() changes top,
// so a cubit that leaves twice is seen twice in the log instead of being stopped by its place.
class CallScreensTestPlace final : public CallScreenPlace {
public:
    explicit CallScreensTestPlace(QStringList& log) : log_(log) {}
    bool onTop() const override { return top; }
    void leave() override { log_ << QStringLiteral("leave"); }
    void replaceWithActive() override { log_ << QStringLiteral("replace:/calls/active"); }
    Stream<QString>& routeChanges() override { return changes; }
    // Changes the place and tells listeners. The location sent is an empty string, so it says
    // nothing about the new route and a listener has to ask onTop(). Tests that want a silent
    // change assign top directly.
    void setTop(bool onTopNow) {
        top = onTopNow;
        changes.add(QString());
    }

    bool top = true;
    Stream<QString> changes;

private:
    QStringList& log_;
};

// Stored names by user id and by conversation id; "fails" as either id
// throws.
class CallScreensTestNames final : public CallerNames {
public:
    // Tries the user id first and the conversation id second, so a peer with a name of its own
    // wins over the conversation's. Because this is a coroutine, the exception for "fails" travels
    // in the task and reaches the caller when it awaits the result, not at the call itself.
    QCoro::Task<std::optional<QString>> callerName(QString peerUserId, QString conversationId) override {
        asked << peerUserId + u'/' + conversationId;
        if (peerUserId == u"fails") throw std::runtime_error("the database is closed");
        if (auto known = byId.find(peerUserId); known != byId.end()) co_return known->second;
        if (auto known = byId.find(conversationId); known != byId.end()) co_return known->second;
        co_return std::nullopt;
    }
    std::map<QString, QString> byId;
    QStringList asked;
};

class CallScreensTestStripRoutes final : public CallStripRoutes {
public:
    QString topLocation() const override { return top; }
    void openActiveCall() override { opened = true; }
    Stream<QString>& routeChanges() override { return changes; }
    // Sets top before telling, so that topLocation() already agrees with the location a listener
    // receives.
    void go(const QString& location) {
        top = location;
        changes.add(location);
    }

    QString top = QStringLiteral("/home");
    bool opened = false;
    Stream<QString> changes;
};

// A known name wins, then the peer id cut to its first eight characters, so "0123456789abcdef"
// gives "user 01234567" while the shorter "abc" is used whole. The row with "Mert" has an empty
// name and an empty peer instead of missing ones: both count as absent, and the remembered name is
// used.
TEST(CallScreenRulesTest, CallerNamesInBothLanguages) {
    struct {
        std::optional<QString> name;
        std::optional<QString> peer;
        QString remembered;
        const char* en;
        const char* tr;
    } cases[] = {
        {QStringLiteral("Ayşe"), QStringLiteral("0123456789abcdef"), {}, "Ayşe", "Ayşe"},
        {std::nullopt, QStringLiteral("0123456789abcdef"), {}, "user 01234567", "user 01234567"},
        {std::nullopt, QStringLiteral("abc"), {}, "user abc", "user abc"},
        {QString(), QString(), QStringLiteral("Mert"), "Mert", "Mert"},
        {std::nullopt, std::nullopt, {}, "Unknown caller", "Bilinmeyen arayan"},
    };
    for (const auto& c : cases) {
        CallBlocState state;
        state.peerDisplayName = c.name;
        state.session.peerUserId = c.peer;
        EXPECT_EQ(incomingCallerName(callScreensTestTexts(false), state, c.remembered), QString::fromUtf8(c.en));
        EXPECT_EQ(incomingCallerName(callScreensTestTexts(true), state, c.remembered), QString::fromUtf8(c.tr));
    }
}

// The same ending can read differently by screen and by failure. On the outgoing screen
// connectFailed alone gives "Couldn't connect", but together with CallFailure::connectFailed it
// gives the longer sentence. networkLost has a notice on the outgoing screen and none on the
// active one. A failure does not force a notice either: a cancelled call with endingUnsent stays
// silent.
TEST(CallScreenRulesTest, EndNoticesByScreenAndReason) {
    using K = CallScreenKind;
    using R = CallEndReason;
    struct {
        K kind;
        R reason;
        std::optional<CallFailure> failure;
        const char* en;  // nullptr: no notice
        const char* tr;
    } cases[] = {
        {K::outgoing, R::declined, std::nullopt, "Call declined", "Arama reddedildi"},
        {K::outgoing, R::busy, std::nullopt, "Busy", "Meşgul"},
        {K::outgoing, R::ringTimeout, std::nullopt, "No answer", "Yanıt yok"},
        {K::outgoing, R::networkLost, std::nullopt, "Call dropped: network lost", "Arama kesildi: ağ bağlantısı koptu"},
        {K::outgoing, R::connectFailed, std::nullopt, "Couldn't connect", "Bağlanılamadı"},
        {K::outgoing, R::connectFailed, CallFailure::connectFailed, "Couldn't connect the call.", "Arama bağlanamadı."},
        {K::outgoing, R::unreachable, std::nullopt, "Can't reach them right now.", "Şu anda kendisine ulaşılamıyor."},
        {K::outgoing, R::refused, std::nullopt, "Couldn't place the call just now. Try again.",
         "Arama şu anda yapılamadı. Tekrar dene."},
        {K::outgoing, R::cancelled, CallFailure::endingUnsent, nullptr, nullptr},
        {K::outgoing, R::hungUp, std::nullopt, nullptr, nullptr},
        {K::outgoing, R::none, CallFailure::startFailed, nullptr, nullptr},
        {K::incoming, R::connectFailed, CallFailure::answerOffline, "Couldn't answer — you appear to be offline.",
         "Yanıtlanamadı — çevrimdışı görünüyorsun."},
        {K::incoming, R::connectFailed, std::nullopt, "Couldn't connect", "Bağlanılamadı"},
        {K::incoming, R::declined, CallFailure::endingUnsent, nullptr, nullptr},
        {K::incoming, R::cancelled, std::nullopt, nullptr, nullptr},
        {K::active, R::connectFailed, CallFailure::peerNeverJoined, "Couldn't connect — they never joined the call.",
         "Bağlanılamadı — karşı taraf aramaya hiç katılmadı."},
        {K::active, R::networkLost, CallFailure::networkLost, nullptr, nullptr},
        {K::active, R::hungUp, std::nullopt, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CallBlocState state = callScreensTestState(CallState::ended, c.reason);
        state.failure = c.failure;
        for (const bool turkish : {false, true}) {
            const char* expected = turkish ? c.tr : c.en;
            const auto notice = callEndNotice(callScreensTestTexts(turkish), c.kind, state);
            if (expected) {
                // The optional is compared as it is, so a missing notice fails the check without
                // being dereferenced.
                EXPECT_EQ(notice, QString::fromUtf8(expected));
            } else {
                // The text that should not be there is added to the failure message; value_or
                // keeps that expression valid when the optional is empty, as it is when the check
                // passes.
                EXPECT_EQ(notice, std::nullopt) << notice.value_or(QString()).toStdString();
            }
        }
    }
}

// A start 3,665,000 ms back is 3600 + 60 + 5 seconds and reads "1:01:05"; below an hour the hour
// part is left out. A start five seconds ahead of now reads "0:00", not a negative time.
// Reconnecting takes the place of the duration, with or without a start, and with neither there is
// no line at all.
TEST(CallScreenRulesTest, DurationLines) {
    constexpr int64_t now = 1'700'000'000'000;
    struct {
        std::optional<int64_t> start;
        bool reconnecting;
        const char* en;  // nullptr: nothing yet
        const char* tr;
    } cases[] = {
        {now - 59'000, false, "0:59", "0:59"},
        {now - 3'665'000, false, "1:01:05", "1:01:05"},
        {now + 5'000, false, "0:00", "0:00"},
        {now - 59'000, true, "Reconnecting…", "Yeniden bağlanılıyor…"},
        {std::nullopt, true, "Reconnecting…", "Yeniden bağlanılıyor…"},
        {std::nullopt, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool turkish : {false, true}) {
            const char* expected = turkish ? c.tr : c.en;
            const auto line = callDurationLine(callScreensTestTexts(turkish), now, c.start, c.reconnecting);
            if (expected) {
                EXPECT_EQ(line, QString::fromUtf8(expected));
            } else {
                EXPECT_EQ(line, std::nullopt);
            }
        }
    }
}

TEST(CallScreenRulesTest, CameraRefusalLines) {
    struct {
        CameraRefusal refusal;
        const char* en;
        const char* tr;
    } cases[] = {
        {CameraRefusal::failed, "Couldn't turn the camera on. Try again.", "Kamera açılamadı. Tekrar dene."},
        {CameraRefusal::denied, "Kavru needs your camera to turn it on",
         "Kamerayı açmak için Kavru'nun kameraya erişmesi gerekiyor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cameraRefusalText(callScreensTestTexts(false), c.refusal), QString::fromUtf8(c.en));
        EXPECT_EQ(cameraRefusalText(callScreensTestTexts(true), c.refusal), QString::fromUtf8(c.tr));
    }
}

// Each pair sits on both sides of a limit: 479 and 480 for the screen metrics, 359 and 360 for the
// control sizes, with the limit itself belonging to the larger sizes. An infinite width gets the
// same metrics as 479, so a plain "at least 480" test would not be enough.
TEST(CallScreenRulesTest, SizesAtTheirEdges) {
    EXPECT_EQ(callScreenMetrics(479), (CallScreenMetrics{8, 72}));
    EXPECT_EQ(callScreenMetrics(480), (CallScreenMetrics{48, 112}));
    EXPECT_EQ(callScreenMetrics(std::numeric_limits<double>::infinity()), (CallScreenMetrics{8, 72}));
    EXPECT_EQ(callControlSizes(359, false), (CallControlSizes{52, 62}));
    EXPECT_EQ(callControlSizes(360, false), (CallControlSizes{64, 72}));
}

// A pick lasts only while its picture is live and the peer has not just begun to share. With
// yourFace picked, a theirScreen that is in now but not in before clears the pick although the own
// face is still live, and the share takes the stage. If theirScreen was in before as well, the
// pick stays. Stopping the own share clears a yourScreen pick and the stage falls to theirFace.
TEST(CallScreenRulesTest, ThePickSettlesWhenThePicturesChange) {
    using P = CallPicture;
    const LiveCallPictures face{.theirFace = true, .yourFace = true};
    const LiveCallPictures faceAndShare{.theirScreen = true, .theirFace = true, .yourFace = true};
    const LiveCallPictures ownShare{.theirFace = true, .yourScreen = true};
    const LiveCallPictures peerOnly{.theirFace = true};
    struct Case {
        const char* name;
        std::optional<P> picked;
        LiveCallPictures before;
        LiveCallPictures now;
        std::optional<P> settled;
        std::optional<P> stage;
    };
    const std::vector<Case> cases = {
        {"nothing picked", std::nullopt, peerOnly, face, std::nullopt, P::theirFace},
        {"a live pick stays", P::yourFace, face, face, P::yourFace, P::yourFace},
        {"the peer starts sharing", P::yourFace, face, faceAndShare, std::nullopt, P::theirScreen},
        {"a share that goes on keeps the pick", P::yourFace, faceAndShare, faceAndShare, P::yourFace, P::yourFace},
        {"the own share stops", P::yourScreen, ownShare, peerOnly, std::nullopt, P::theirFace},
        {"the own camera alone stays off stage", std::nullopt, face, LiveCallPictures{.yourFace = true}, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto settled = settledCallPick(c.picked, c.before, c.now);
        EXPECT_EQ(settled, c.settled) << c.name;
        // The layout gets the settled pick, not the one the row started with, so the stage shown
        // follows from both steps. With only yourFace live and nothing picked, the stage stays
        // empty.
        EXPECT_EQ(c.now.layout(settled).stage, c.stage) << c.name;
    }
    EXPECT_EQ(callStageKey(P::theirScreen), QStringLiteral("call-stage-share"));
    EXPECT_EQ(callStageKey(P::yourFace), QStringLiteral("call-stage-self-face"));
}

// Holds one cubit's surroundings, all recorded in one log. The log comes first among the members
// because call and place are constructed with a reference to it.
class CallScreenCubitTest : public test::LoopTest {
protected:
    // Makes a cubit on the shared fakes and logs each ending it tells, as the English notice or
    // "-" when that screen has none. Assigning notices replaces the subscription to the previous
    // screen, so a test that loops over cases listens to the latest one. The listener reads kind_
    // when it fires, which is why kind_ may be set after listen().
    std::unique_ptr<CallScreenCubit> screen(CallScreenKind kind) {
        auto made = std::make_unique<CallScreenCubit>(kind, call, place, names, clock, lock);
        notices = made->endings().listen([this](const CallBlocState& ended) {
            log << QStringLiteral("notice:") + callEndNotice(callScreensTestTexts(false), kind_, ended).value_or("-");
        });
        kind_ = kind;
        return made;
    }
    // Moves the clock by nothing, which lets work that is already due run. This stands for the end
    // of the frame, the point to which the cubit puts off its route moves.
    void settle() { clock.advance(0); }

    QStringList log;
    CallScreensTestCall call{log};
    CallScreensTestPlace place{log};
    CallScreensTestNames names;
    shell::NeverLocked lock;
    Subscription notices;
    CallScreenKind kind_ = CallScreenKind::incoming;
};

// A name is added only when the state has none and there is a peer to ask about. "ffff" is unknown
// by itself and gets "Mert" through its conversation. A lookup that throws adds nothing, even
// though conversation-2 has a stored name, and neither does an empty peer id with that same
// conversation.
TEST_F(CallScreenCubitTest, TheIncomingScreenAsksOnceForAStoredCallerName) {
    names.byId = {{QStringLiteral("0123456789abcdef"), QStringLiteral("Ayşe")},
                  {QStringLiteral("conversation-2"), QStringLiteral("Mert")}};
    struct {
        std::optional<QString> name;
        QString peer;
        QString conversation;
        QStringList expected;
    } cases[] = {
        {std::nullopt,
         QStringLiteral("0123456789abcdef"),
         QStringLiteral("conversation-2"),
         {QStringLiteral("name:Ayşe")}},
        {std::nullopt, QStringLiteral("ffff"), QStringLiteral("conversation-2"), {QStringLiteral("name:Mert")}},
        {std::nullopt, QStringLiteral("ffff"), QString(), {}},
        {std::nullopt, QStringLiteral("fails"), QStringLiteral("conversation-2"), {}},
        {QStringLiteral("Deniz"), QStringLiteral("0123456789abcdef"), QString(), {}},
        {std::nullopt, QString(), QStringLiteral("conversation-2"), {}},
    };
    for (const auto& c : cases) {
        log.clear();
        CallBlocState ringing = callScreensTestState(CallState::incomingRinging);
        ringing.peerDisplayName = c.name;
        ringing.session.peerUserId = c.peer;
        ringing.session.conversationId = c.conversation;
        call.publish(ringing);
        auto incoming = screen(CallScreenKind::incoming);
        drain();
        // Draining the loop alone must not bring the name; the event may only come after the clock
        // has been settled.
        EXPECT_TRUE(log.isEmpty());
        settle();
        // The extra drain and settle give the lookup time to answer, and would also bring out a
        // second name event if there were one.
        drain();
        settle();
        EXPECT_EQ(log, c.expected) << c.peer.toStdString();
    }
}

TEST_F(CallScreenCubitTest, NoNameIsAddedOnceTheIncomingScreenIsGone) {
    names.byId = {{QStringLiteral("0123456789abcdef"), QStringLiteral("Ayşe")}};
    call.publish(callScreensTestState(CallState::incomingRinging));
    auto incoming = screen(CallScreenKind::incoming);
    // Closed before the first settle, so the name is stored and ready but has no screen left to be
    // added for.
    incoming->close();
    settle();
    drain();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(CallScreenCubitTest, AnAnsweredCallMovesToTheActiveScreenAfterTheFrame) {
    call.publish(callScreensTestState(CallState::incomingRinging));
    auto incoming = screen(CallScreenKind::incoming);
    incoming->accept();
    // accept() only sends the event, and the fake call does not react to it, so the test publishes
    // the next state itself. The cubit has to move on because of that state, not because the
    // button was pressed.
    call.publish(callScreensTestState(CallState::connecting));
    drain();
    EXPECT_EQ(log, QStringList{QStringLiteral("accept")});
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("accept"), QStringLiteral("replace:/calls/active")}));
}

TEST_F(CallScreenCubitTest, AnAnswerThatEndsBeforeTheFrameLeavesInsteadOfMovingOn) {
    call.publish(callScreensTestState(CallState::incomingRinging));
    auto incoming = screen(CallScreenKind::incoming);
    drain();
    // The answer could not be sent: connecting, then ended, before the
    // replace runs.
    call.publish(callScreensTestState(CallState::connecting));
    drain();
    // By now the move to the active screen is waiting for the frame. The log compared below has no
    // replace in it, so the ending has to win over a move that is already planned.
    CallBlocState ended = callScreensTestState(CallState::ended, CallEndReason::connectFailed);
    ended.failure = CallFailure::answerOffline;
    call.publish(ended);
    settle();
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("notice:Couldn't answer — you appear to be offline."),
                                QStringLiteral("leave"), QStringLiteral("reset")}));
}

TEST_F(CallScreenCubitTest, TheReplaceLooksAtTheCallAgain) {
    call.publish(callScreensTestState(CallState::incomingRinging));
    auto incoming = screen(CallScreenKind::incoming);
    call.publish(callScreensTestState(CallState::connecting));
    drain();
    // The call has ended, but the screen has not been told yet when the
    // frame is over.
    CallBlocState ended = callScreensTestState(CallState::ended, CallEndReason::connectFailed);
    ended.failure = CallFailure::answerOffline;
    // The last state the cubit was told is connecting, so nothing but callState() can reveal the
    // end. If the waiting move trusted what it had heard, it would open the active screen for a
    // call that is over.
    call.changeUntold(ended);
    settle();
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("notice:Couldn't answer — you appear to be offline."),
                                QStringLiteral("leave"), QStringLiteral("reset")}));
}

// The end is published and drained before the cubit exists, then the same state is published
// again. Being born into an ended call and hearing of that end once more must still give one leave
// and one reset. The notice is "-" because the active screen has no text for this ending.
TEST_F(CallScreenCubitTest, AnActiveScreenBornEndedLeavesAndResetsOnce) {
    CallBlocState ended = callScreensTestState(CallState::ended, CallEndReason::connectFailed);
    ended.failure = CallFailure::answerOffline;
    call.publish(ended);
    drain();
    auto active = screen(CallScreenKind::active);
    call.publish(ended);
    settle();
    settle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("notice:-"), QStringLiteral("leave"), QStringLiteral("reset")}));
}

// While something covers the screen, the reset has to wait; leaving at that moment could act on
// the route above instead of the call screen. The rows cover both ways of being hidden: a dialog,
// which the cubit learns of through setCovered(), and another route, which it learns of from the
// place.
TEST_F(CallScreenCubitTest, AnEndUnderADialogLeavesOnceTheScreenIsOnTopAgain) {
    struct {
        CallScreenKind kind;
        CallState before;
        bool byDialog;  // else another route on top
    } cases[] = {
        {CallScreenKind::active, CallState::active, true},
        {CallScreenKind::outgoing, CallState::outgoingRinging, false},
        {CallScreenKind::incoming, CallState::incomingRinging, true},
    };
    for (const auto& c : cases) {
        log.clear();
        place.top = true;
        call.publish(callScreensTestState(c.before));
        auto shown = screen(c.kind);
        drain();
        if (c.byDialog) {
            shown->setCovered(true);
        } else {
            place.setTop(false);
        }
        call.publish(callScreensTestState(CallState::ended, CallEndReason::hungUp));
        settle();
        settle();
        EXPECT_FALSE(log.contains(QStringLiteral("reset"))) << log.join(u", ").toStdString();
        if (c.byDialog) {
            shown->setCovered(false);
        } else {
            place.setTop(true);
        }
        settle();
        // The first entry is the notice logged for this ending, so the comparison starts after it.
        EXPECT_EQ(log.mid(1), (QStringList{QStringLiteral("leave"), QStringLiteral("reset")}));
    }
}

TEST_F(CallScreenCubitTest, TheOutgoingNoticeShowsOnceForARepeatedEnd) {
    call.publish(callScreensTestState(CallState::outgoingRinging));
    auto outgoing = screen(CallScreenKind::outgoing);
    CallBlocState ended = callScreensTestState(CallState::ended, CallEndReason::declined);
    call.publish(ended);
    // Changing the mute flag makes the second state differ from the first, so comparing whole
    // states would not recognise it as the same ending.
    ended.isMuted = true;
    call.publish(ended);
    settle();
    settle();
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("notice:Call declined"), QStringLiteral("leave"), QStringLiteral("reset")}));
}

// The start is taken from the test clock, so the numbers are exact: 59,000 ms reads "0:59", 59,999
// ms still does, and 60,000 ms reads "1:00". The line is computed from the cubit's own nowMs, not
// from the clock, so a tick that is missed or late shows up as an old duration.
TEST_F(CallScreenCubitTest, TheDurationTicksEverySecondOnceTheCallHasAStart) {
    call.publish(callScreensTestState(CallState::connecting));
    auto active = screen(CallScreenKind::active);
    CallBlocState running = callScreensTestState(CallState::active);
    running.activeStartedAtMs = clock.nowMs();
    call.publish(running);
    drain();
    clock.advance(59'000);
    const auto& en = callScreensTestTexts(false);
    EXPECT_EQ(callDurationLine(en, active->state().nowMs, running.activeStartedAtMs, false), QStringLiteral("0:59"));
    clock.advance(999);
    EXPECT_EQ(callDurationLine(en, active->state().nowMs, running.activeStartedAtMs, false), QStringLiteral("0:59"));
    clock.advance(1);
    EXPECT_EQ(callDurationLine(en, active->state().nowMs, running.activeStartedAtMs, false), QStringLiteral("1:00"));
}

TEST_F(CallScreenCubitTest, MinimisingLeavesOnlyFromTheTop) {
    call.publish(callScreensTestState(CallState::active));
    auto active = screen(CallScreenKind::active);
    // Set without telling a route change, so minimize() has to ask the place at the moment it
    // runs. The call goes on in both cases, which is why no reset follows the leave.
    place.top = false;
    runTask(active->minimize());
    EXPECT_TRUE(log.isEmpty());
    place.top = true;
    runTask(active->minimize());
    EXPECT_EQ(log, QStringList{QStringLiteral("leave")});
}

// Without a picture the controls stay however long nothing happens. With one they go after 3000
// ms: still there at 2999, gone one later. A move brings them back and starts a new countdown,
// which ends 2000 + 1000 ms after that move, although the pointer moved again in between. Taking
// the picture away stops the countdown, so ten more seconds change nothing.
TEST_F(CallScreenCubitTest, TheChromeFadesOnlyWithAPictureOnStage) {
    CallChromeCubit chrome(clock);
    clock.advance(10'000);
    EXPECT_TRUE(chrome.shown());
    chrome.setStage(true);
    clock.advance(2999);
    EXPECT_TRUE(chrome.shown());
    clock.advance(1);
    EXPECT_FALSE(chrome.shown());
    chrome.pointerMoved();
    EXPECT_TRUE(chrome.shown());
    clock.advance(2000);
    // Moving while shown does not restart the countdown.
    chrome.pointerMoved();
    clock.advance(1000);
    EXPECT_FALSE(chrome.shown());
    chrome.touched();
    chrome.setStage(false);
    clock.advance(10'000);
    EXPECT_TRUE(chrome.shown());
}

// The strip needs both a call past ringing and a top route other than the active screen. It is
// hidden first by the ringing state, then by the route, and at /friends by the ended call alone.
TEST_F(CallScreenCubitTest, TheStripShowsWhileACallRunsUnderOtherScreens) {
    CallScreensTestStripRoutes routes;
    call.publish(callScreensTestState(CallState::incomingRinging));
    CallStripCubit strip(call, routes, clock);
    // No drain comes first, so this state has to be taken from the call when the strip is made.
    EXPECT_FALSE(callStripShown(strip.state()));
    call.publish(callScreensTestState(CallState::connecting));
    drain();
    EXPECT_TRUE(callStripShown(strip.state()));
    routes.go(QStringLiteral("/calls/active"));
    drain();
    EXPECT_FALSE(callStripShown(strip.state()));
    routes.go(QStringLiteral("/friends"));
    call.publish(callScreensTestState(CallState::ended, CallEndReason::hungUp));
    drain();
    EXPECT_FALSE(callStripShown(strip.state()));
    strip.toggleMute();
    strip.hangUp();
    strip.open();
    // Mute and hang-up go to the call as events, while open() goes to the routes and so leaves
    // nothing in this log.
    EXPECT_EQ(log, (QStringList{QStringLiteral("mute"), QStringLiteral("hangup")}));
    EXPECT_TRUE(routes.opened);
}

}  // namespace
}  // namespace kavru::calls
