#include "core/calls/call_session.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <utility>

namespace kavru::calls {
namespace {

const char* callSessionTestStateName(CallState state) {
    switch (state) {
    case CallState::idle:
        return "idle";
    case CallState::outgoingRinging:
        return "outgoingRinging";
    case CallState::incomingRinging:
        return "incomingRinging";
    case CallState::connecting:
        return "connecting";
    case CallState::active:
        return "active";
    case CallState::ended:
        return "ended";
    }
    return "?";
}

const char* callSessionTestReasonName(CallEndReason reason) {
    static constexpr std::array kNames{"none",          "declined",    "busy",      "cancelled",
                                       "hungUp",        "ringTimeout", "micDenied", "networkLost",
                                       "connectFailed", "unreachable", "refused"};
    return kNames[static_cast<size_t>(reason)];
}

const char* callSessionTestControlName(CallControlType type) {
    static constexpr std::array kNames{"accept", "decline", "busy", "cancel", "hangup"};
    return kNames[static_cast<size_t>(type)];
}

QString callSessionTestEffectText(const CallSideEffect& effect) {
    return std::visit(
        [](const auto& e) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, NoSideEffect>) {
                return "-";
            } else {
                return QString("%1>%2:%3").arg(callSessionTestControlName(e.type), e.conversationId, e.toUser);
            }
        },
        effect);
}

// Every event once, with its name; the invite comes from a stranger in
// another conversation, the placed call goes to a third user.
std::vector<std::pair<const char*, CallEvent>> callSessionTestEvents() {
    return {
        {"PlaceCall", CallEventPlaceCall{"c3", "dave", "alice", "k3", true}},
        {"IncomingInvite", CallEventIncomingInvite{"c2", "carol", 9, "k2", false}},
        {"RingRefused", CallEventRingRefused{}},
        {"PeerUnreachable", CallEventPeerUnreachable{}},
        {"RingTimeout", CallEventRingTimeout{}},
        {"Connected", CallEventConnected{}},
        {"ConnectFailed", CallEventConnectFailed{}},
        {"MediaLost", CallEventMediaLost{}},
        {"MicDenied", CallEventMicDenied{}},
        {"RemoteAccept", CallEventRemoteAccept{}},
        {"RemoteDecline", CallEventRemoteDecline{}},
        {"RemoteBusy", CallEventRemoteBusy{}},
        {"RemoteCancel", CallEventRemoteCancel{}},
        {"RemoteHangup", CallEventRemoteHangup{}},
        {"LocalAccept", CallEventLocalAccept{}},
        {"LocalDecline", CallEventLocalDecline{}},
        {"LocalCancel", CallEventLocalCancel{}},
        {"LocalHangup", CallEventLocalHangup{}},
    };
}

// A call with alice (this user) and bob in conversation c1, in `state`; the
// idle session is the initial one.
CallSession callSessionTestIn(CallState state) {
    if (state == CallState::idle) return CallSession{};
    CallSession s;
    s.state = state;
    s.conversationId = "c1";
    s.callId = "k1";
    s.selfUserId = "alice";
    s.peerUserId = "bob";
    s.peerDeviceId = 7;
    s.endReason = state == CallState::ended ? CallEndReason::hungUp : CallEndReason::none;
    s.video = true;
    return s;
}

constexpr std::array kCallSessionTestStates{
    CallState::idle,       CallState::outgoingRinging, CallState::incomingRinging,
    CallState::connecting, CallState::active,          CallState::ended};

const char* const kCallSessionGolden = R"(idle PlaceCall -> outgoingRinging/none -
idle IncomingInvite -> incomingRinging/none -
idle RingRefused -> unchanged -
idle PeerUnreachable -> unchanged -
idle RingTimeout -> unchanged -
idle Connected -> unchanged -
idle ConnectFailed -> unchanged -
idle MediaLost -> unchanged -
idle MicDenied -> unchanged -
idle RemoteAccept -> unchanged -
idle RemoteDecline -> unchanged -
idle RemoteBusy -> unchanged -
idle RemoteCancel -> unchanged -
idle RemoteHangup -> unchanged -
idle LocalAccept -> unchanged -
idle LocalDecline -> unchanged -
idle LocalCancel -> unchanged -
idle LocalHangup -> unchanged -
outgoingRinging PlaceCall -> unchanged -
outgoingRinging IncomingInvite -> unchanged busy>c2:carol
outgoingRinging RingRefused -> ended/refused -
outgoingRinging PeerUnreachable -> ended/unreachable -
outgoingRinging RingTimeout -> ended/ringTimeout cancel>c1:bob
outgoingRinging Connected -> unchanged -
outgoingRinging ConnectFailed -> ended/connectFailed cancel>c1:bob
outgoingRinging MediaLost -> unchanged -
outgoingRinging MicDenied -> ended/micDenied cancel>c1:bob
outgoingRinging RemoteAccept -> connecting/none -
outgoingRinging RemoteDecline -> ended/declined -
outgoingRinging RemoteBusy -> ended/busy -
outgoingRinging RemoteCancel -> unchanged -
outgoingRinging RemoteHangup -> ended/hungUp -
outgoingRinging LocalAccept -> unchanged -
outgoingRinging LocalDecline -> unchanged -
outgoingRinging LocalCancel -> ended/cancelled cancel>c1:bob
outgoingRinging LocalHangup -> ended/cancelled cancel>c1:bob
incomingRinging PlaceCall -> unchanged -
incomingRinging IncomingInvite -> unchanged busy>c2:carol
incomingRinging RingRefused -> unchanged -
incomingRinging PeerUnreachable -> unchanged -
incomingRinging RingTimeout -> ended/ringTimeout -
incomingRinging Connected -> unchanged -
incomingRinging ConnectFailed -> ended/connectFailed decline>c1:bob
incomingRinging MediaLost -> unchanged -
incomingRinging MicDenied -> ended/micDenied decline>c1:bob
incomingRinging RemoteAccept -> ended/none -
incomingRinging RemoteDecline -> ended/none -
incomingRinging RemoteBusy -> ended/none -
incomingRinging RemoteCancel -> ended/hungUp -
incomingRinging RemoteHangup -> ended/hungUp -
incomingRinging LocalAccept -> connecting/none accept>c1:bob
incomingRinging LocalDecline -> ended/declined decline>c1:bob
incomingRinging LocalCancel -> unchanged -
incomingRinging LocalHangup -> unchanged -
connecting PlaceCall -> unchanged -
connecting IncomingInvite -> unchanged busy>c2:carol
connecting RingRefused -> unchanged -
connecting PeerUnreachable -> unchanged -
connecting RingTimeout -> unchanged -
connecting Connected -> active/none -
connecting ConnectFailed -> ended/connectFailed hangup>c1:bob
connecting MediaLost -> ended/networkLost hangup>c1:bob
connecting MicDenied -> ended/micDenied hangup>c1:bob
connecting RemoteAccept -> unchanged -
connecting RemoteDecline -> unchanged -
connecting RemoteBusy -> unchanged -
connecting RemoteCancel -> ended/hungUp -
connecting RemoteHangup -> ended/hungUp -
connecting LocalAccept -> unchanged -
connecting LocalDecline -> unchanged -
connecting LocalCancel -> ended/hungUp hangup>c1:bob
connecting LocalHangup -> ended/hungUp hangup>c1:bob
active PlaceCall -> unchanged -
active IncomingInvite -> unchanged busy>c2:carol
active RingRefused -> unchanged -
active PeerUnreachable -> unchanged -
active RingTimeout -> unchanged -
active Connected -> unchanged -
active ConnectFailed -> ended/connectFailed hangup>c1:bob
active MediaLost -> ended/networkLost hangup>c1:bob
active MicDenied -> unchanged -
active RemoteAccept -> unchanged -
active RemoteDecline -> unchanged -
active RemoteBusy -> unchanged -
active RemoteCancel -> unchanged -
active RemoteHangup -> ended/hungUp -
active LocalAccept -> unchanged -
active LocalDecline -> unchanged -
active LocalCancel -> unchanged -
active LocalHangup -> ended/hungUp hangup>c1:bob
ended PlaceCall -> outgoingRinging/none -
ended IncomingInvite -> incomingRinging/none -
ended RingRefused -> unchanged -
ended PeerUnreachable -> unchanged -
ended RingTimeout -> unchanged -
ended Connected -> unchanged -
ended ConnectFailed -> unchanged -
ended MediaLost -> unchanged -
ended MicDenied -> unchanged -
ended RemoteAccept -> unchanged -
ended RemoteDecline -> unchanged -
ended RemoteBusy -> unchanged -
ended RemoteCancel -> unchanged -
ended RemoteHangup -> unchanged -
ended LocalAccept -> unchanged -
ended LocalDecline -> unchanged -
ended LocalCancel -> unchanged -
ended LocalHangup -> unchanged -
)";

TEST(CallSessionTest, EveryStateAndEventFollowsTheGoldenTable) {
    QString rendered;
    for (CallState state : kCallSessionTestStates) {
        const CallSession current = callSessionTestIn(state);
        for (const auto& [name, event] : callSessionTestEvents()) {
            const CallTransition t = current.apply(event);
            const bool startsCall = std::holds_alternative<CallEventPlaceCall>(event) ||
                                    std::holds_alternative<CallEventIncomingInvite>(event);
            if (!startsCall) {
                // A move within the call keeps every field but state and reason.
                CallSession kept = current;
                kept.state = t.session.state;
                kept.endReason = t.session.endReason;
                EXPECT_EQ(t.session, kept) << callSessionTestStateName(state) << " " << name;
            }
            const QString next = t.session == current
                                     ? QString("unchanged")
                                     : QString("%1/%2").arg(callSessionTestStateName(t.session.state),
                                                            callSessionTestReasonName(t.session.endReason));
            rendered += QString("%1 %2 -> %3 %4\n")
                            .arg(callSessionTestStateName(state), name, next, callSessionTestEffectText(t.effect));
        }
    }
    EXPECT_EQ(rendered.toStdString(), std::string(kCallSessionGolden));
}

TEST(CallSessionTest, PlacingStartsAFreshSessionEvenFromAnEndedOne) {
    CallSession expected;
    expected.state = CallState::outgoingRinging;
    expected.conversationId = "c3";
    expected.callId = "k3";
    expected.selfUserId = "alice";
    expected.peerUserId = "dave";
    expected.video = true;
    const CallEventPlaceCall place{"c3", "dave", "alice", "k3", true};
    for (CallState from : {CallState::idle, CallState::ended}) {
        const CallTransition t = callSessionTestIn(from).apply(place);
        EXPECT_EQ(t.session, expected) << callSessionTestStateName(from);
        EXPECT_EQ(t.effect, CallSideEffect{NoSideEffect{}});
    }
}

TEST(CallSessionTest, AnInviteWhileFreeRingsInAndCarriesTheOwnUserOver) {
    const CallEventIncomingInvite invite{"c2", "carol", 9, "k2", true};
    CallSession expected;
    expected.state = CallState::incomingRinging;
    expected.conversationId = "c2";
    expected.callId = "k2";
    expected.peerUserId = "carol";
    expected.peerDeviceId = 9;
    expected.video = true;
    EXPECT_EQ(CallSession{}.apply(invite).session, expected);
    expected.selfUserId = "alice";
    EXPECT_EQ(callSessionTestIn(CallState::ended).apply(invite).session, expected);
}

struct GlareCase {
    const char* name;
    std::optional<QString> self;
    QString peer;
    QString inviteConversation;
    QString inviteFrom;
    CallState state;
    // Empty when the invite is answered busy.
    QString winningCallId;
};

TEST(CallSessionTest, GlareKeepsTheCallOfTheUserWhoseIdSortsFirst) {
    const GlareCase cases[] = {
        {"own id first", "alice", "bob", "c1", "bob", CallState::outgoingRinging, "own"},
        {"peer id first", "bob", "alice", "c1", "alice", CallState::outgoingRinging, "theirs"},
        {"code units, not letters", "Zed", "alice", "c1", "alice", CallState::outgoingRinging, "own"},
        // U+FFFF is one code unit above the surrogates of U+1F600.
        {"code units, not code points", QString(QChar(0xFFFF)), QString::fromUtf8("\xF0\x9F\x98\x80"), "c1",
         QString::fromUtf8("\xF0\x9F\x98\x80"), CallState::outgoingRinging, "theirs"},
        {"equal ids", "bob", "bob", "c1", "bob", CallState::outgoingRinging, ""},
        {"own id unknown", std::nullopt, "bob", "c1", "bob", CallState::outgoingRinging, ""},
        {"own id empty", QString(""), "bob", "c1", "bob", CallState::outgoingRinging, ""},
        {"other conversation", "alice", "bob", "c2", "bob", CallState::outgoingRinging, ""},
        {"not the peer", "alice", "bob", "c1", "carol", CallState::outgoingRinging, ""},
        {"not ringing out", "alice", "bob", "c1", "bob", CallState::incomingRinging, ""},
    };
    for (const GlareCase& c : cases) {
        CallSession current;
        current.state = c.state;
        current.conversationId = "c1";
        current.callId = "own";
        current.selfUserId = c.self;
        current.peerUserId = c.peer;
        current.video = false;
        const CallEventIncomingInvite invite{c.inviteConversation, c.inviteFrom, 5, "theirs", true};
        const CallTransition t = current.apply(invite);
        if (c.winningCallId.isEmpty()) {
            EXPECT_EQ(t.session, current) << c.name;
            EXPECT_EQ(t.effect, CallSideEffect(SendCallBusy{c.inviteConversation, c.inviteFrom})) << c.name;
            continue;
        }
        CallSession expected = current;
        expected.state = CallState::connecting;
        expected.callId = c.winningCallId;
        expected.video = c.winningCallId == "theirs";
        expected.peerDeviceId = 5;
        EXPECT_EQ(t.session, expected) << c.name;
        EXPECT_EQ(t.effect, CallSideEffect(SendCallAccept{"c1", c.peer})) << c.name;
    }
}

TEST(CallSessionTest, ACallWithoutConversationOrPeerIgnoresAllButInvites) {
    for (CallState state :
         {CallState::outgoingRinging, CallState::incomingRinging, CallState::connecting, CallState::active}) {
        CallSession noConversation = callSessionTestIn(state);
        noConversation.conversationId.reset();
        CallSession noPeer = callSessionTestIn(state);
        noPeer.peerUserId.reset();
        for (const CallSession& current : {noConversation, noPeer}) {
            for (const auto& [name, event] : callSessionTestEvents()) {
                const CallTransition t = current.apply(event);
                EXPECT_EQ(t.session, current) << callSessionTestStateName(state) << " " << name;
                const CallSideEffect expected = std::holds_alternative<CallEventIncomingInvite>(event)
                                                    ? CallSideEffect(SendCallBusy{"c2", "carol"})
                                                    : CallSideEffect(NoSideEffect{});
                EXPECT_EQ(t.effect, expected) << callSessionTestStateName(state) << " " << name;
            }
        }
    }
}

TEST(CallSessionTest, EffectsNameTheirControlType) {
    EXPECT_EQ(controlTypeOf(NoSideEffect{}), std::nullopt);
    EXPECT_EQ(controlTypeOf(SendCallAccept{}), CallControlType::accept);
    EXPECT_EQ(controlTypeOf(SendCallDecline{}), CallControlType::decline);
    EXPECT_EQ(controlTypeOf(SendCallBusy{}), CallControlType::busy);
    EXPECT_EQ(controlTypeOf(SendCallCancel{}), CallControlType::cancel);
    EXPECT_EQ(controlTypeOf(SendCallHangup{}), CallControlType::hangup);
}

TEST(CallSessionTest, EachControlTypeStandsForItsRemoteEvent) {
    const CallSession current = callSessionTestIn(CallState::connecting);
    const std::pair<CallControlType, CallEvent> cases[] = {
        {CallControlType::accept, CallEventRemoteAccept{}}, {CallControlType::decline, CallEventRemoteDecline{}},
        {CallControlType::busy, CallEventRemoteBusy{}},     {CallControlType::cancel, CallEventRemoteCancel{}},
        {CallControlType::hangup, CallEventRemoteHangup{}},
    };
    for (const auto& [type, event] : cases) {
        EXPECT_EQ(current.remoteEventFor({type, "c1", "k1", "bob"}), std::optional<CallEvent>(event))
            << callSessionTestControlName(type);
    }
}

struct ControlCase {
    const char* name;
    CallState state;
    bool sessionHasCallId;
    QString conversationId;
    QString callId;
    QString fromUser;
    bool counts;
};

TEST(CallSessionTest, AControlCountsOnlyForThisCallFromThePeerOrAnotherOwnDeviceRingingIn) {
    const ControlCase cases[] = {
        {"from the peer", CallState::outgoingRinging, true, "c1", "k1", "bob", true},
        {"other conversation", CallState::outgoingRinging, true, "c2", "k1", "bob", false},
        {"other call", CallState::active, true, "c1", "k2", "bob", false},
        {"empty call id", CallState::active, true, "c1", "", "bob", false},
        {"empty call id, session without one", CallState::active, false, "c1", "", "bob", false},
        {"from a stranger", CallState::active, true, "c1", "k1", "carol", false},
        {"own device while ringing in", CallState::incomingRinging, true, "c1", "k1", "alice", true},
        {"own device while ringing out", CallState::outgoingRinging, true, "c1", "k1", "alice", false},
        {"own device while connecting", CallState::connecting, true, "c1", "k1", "alice", false},
        {"own device while active", CallState::active, true, "c1", "k1", "alice", false},
    };
    for (const ControlCase& c : cases) {
        CallSession current = callSessionTestIn(c.state);
        if (!c.sessionHasCallId) current.callId.reset();
        const auto event = current.remoteEventFor({CallControlType::hangup, c.conversationId, c.callId, c.fromUser});
        EXPECT_EQ(event.has_value(), c.counts) << c.name;
    }
    CallSession noConversation = callSessionTestIn(CallState::active);
    noConversation.conversationId.reset();
    EXPECT_EQ(noConversation.remoteEventFor({CallControlType::hangup, "", "k1", "bob"}), std::nullopt);
}

}  // namespace
}  // namespace kavru::calls
