/*
 * Runs a one-to-one call as a state machine without input or output of its own. A control message
 * goes through remoteEventFor, which drops what does not belong to this call, and the resulting
 * event goes to apply. apply leaves the session it is called on untouched and returns the next
 * session with at most one message to send. The caller has to keep that session and carry out the
 * effect, whose message type controlTypeOf gives.
 */
#include "core/calls/call_session.h"

#include <type_traits>

namespace kavru::calls {
namespace {

CallTransition unchanged(const CallSession& session) {
    return {session, NoSideEffect{}};
}

// The reason is always overwritten, so a move to connecting or active clears it. Everything else
// is copied, so an ended session still knows its call, conversation and peer.
CallSession withState(const CallSession& session, CallState state, CallEndReason reason) {
    CallSession next = session;
    next.state = state;
    next.endReason = reason;
    return next;
}

// Effects of the session's own call go to its conversation and peer; the
// guard has made sure both are known.
template <class Effect>
CallSideEffect toPeer(const CallSession& session) {
    return Effect{*session.conversationId, *session.peerUserId};
}

// For endings that need no message, such as those the peer caused. Endings decided on this side
// mostly go through endedSending, which also tells the peer.
CallTransition ended(const CallSession& session, CallEndReason reason) {
    return {withState(session, CallState::ended, reason), NoSideEffect{}};
}

template <class Effect>
CallTransition endedSending(const CallSession& session, CallEndReason reason) {
    return {withState(session, CallState::ended, reason), toPeer<Effect>(session)};
}

// Serves both idle and ended sessions. Events other than a placed call change nothing, so a late
// hangup cannot replace the end reason already recorded.
CallTransition fromIdle(const CallSession& session, const CallEvent& event) {
    if (const auto* place = std::get_if<CallEventPlaceCall>(&event)) {
        // Starts from a fresh session, so the end reason and peer device of the previous call do
        // not leak into this one.
        CallSession next;
        next.state = CallState::outgoingRinging;
        next.conversationId = place->conversationId;
        next.callId = place->callId;
        next.selfUserId = place->selfUserId;
        next.peerUserId = place->peerUserId;
        next.video = place->video;
        return {std::move(next), NoSideEffect{}};
    }
    return unchanged(session);
}

// While the peer has not answered, endings from this side send a cancel, and answers or refusals
// from outside end the call silently.
CallTransition fromOutgoingRinging(const CallSession& s, const CallEvent& event) {
    return std::visit(
        [&s](const auto& e) -> CallTransition {
            using E = std::decay_t<decltype(e)>;
            // The branches match exact event types. An event type not named here falls to the last
            // branch and is ignored without a compile error, and the same holds for the other
            // state functions.
            if constexpr (std::is_same_v<E, CallEventRemoteAccept>) {
                return {withState(s, CallState::connecting, CallEndReason::none), NoSideEffect{}};
            } else if constexpr (std::is_same_v<E, CallEventRemoteDecline>) {
                return ended(s, CallEndReason::declined);
            } else if constexpr (std::is_same_v<E, CallEventRemoteBusy>) {
                return ended(s, CallEndReason::busy);
            } else if constexpr (std::is_same_v<E, CallEventRemoteHangup>) {
                return ended(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventRingRefused>) {
                return ended(s, CallEndReason::refused);
            } else if constexpr (std::is_same_v<E, CallEventPeerUnreachable>) {
                return ended(s, CallEndReason::unreachable);
            } else if constexpr (std::is_same_v<E, CallEventRingTimeout>) {
                return endedSending<SendCallCancel>(s, CallEndReason::ringTimeout);
            } else if constexpr (std::is_same_v<E, CallEventMicDenied>) {
                return endedSending<SendCallCancel>(s, CallEndReason::micDenied);
            } else if constexpr (std::is_same_v<E, CallEventConnectFailed>) {
                return endedSending<SendCallCancel>(s, CallEndReason::connectFailed);
            } else if constexpr (std::is_same_v<E, CallEventLocalCancel> || std::is_same_v<E, CallEventLocalHangup>) {
                // Hanging up before an answer counts as cancelling, so both events give the same
                // message and reason.
                return endedSending<SendCallCancel>(s, CallEndReason::cancelled);
            } else {
                return unchanged(s);
            }
        },
        event);
}

// The user has not answered yet, so a failure on this side is sent as a decline, not as a hangup.
CallTransition fromIncomingRinging(const CallSession& s, const CallEvent& event) {
    return std::visit(
        [&s](const auto& e) -> CallTransition {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CallEventLocalAccept>) {
                // The accept goes out on entering connecting, before media is up. If the
                // connection then fails, fromConnecting ends the call with a hangup.
                return {withState(s, CallState::connecting, CallEndReason::none), toPeer<SendCallAccept>(s)};
            } else if constexpr (std::is_same_v<E, CallEventLocalDecline>) {
                return endedSending<SendCallDecline>(s, CallEndReason::declined);
            } else if constexpr (std::is_same_v<E, CallEventMicDenied>) {
                return endedSending<SendCallDecline>(s, CallEndReason::micDenied);
            } else if constexpr (std::is_same_v<E, CallEventConnectFailed>) {
                return endedSending<SendCallDecline>(s, CallEndReason::connectFailed);
            } else if constexpr (std::is_same_v<E, CallEventRingTimeout>) {
                // Ends without a message: the calling side runs into its own ring timeout and
                // sends a cancel from fromOutgoingRinging.
                return ended(s, CallEndReason::ringTimeout);
            } else if constexpr (std::is_same_v<E, CallEventRemoteCancel> || std::is_same_v<E, CallEventRemoteHangup>) {
                return ended(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventRemoteAccept> ||
                                 std::is_same_v<E, CallEventRemoteDecline> || std::is_same_v<E, CallEventRemoteBusy>) {
                // Answered or refused on another of the user's devices.
                return ended(s, CallEndReason::none);
            } else {
                return unchanged(s);
            }
        },
        event);
}

// The call has been answered, so endings from this side send a hangup. Ring timeouts and repeated
// accepts change nothing here. That matters after glare, where both sides send an accept and each
// may receive the other's while already connecting.
CallTransition fromConnecting(const CallSession& s, const CallEvent& event) {
    return std::visit(
        [&s](const auto& e) -> CallTransition {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CallEventConnected>) {
                return {withState(s, CallState::active, CallEndReason::none), NoSideEffect{}};
            } else if constexpr (std::is_same_v<E, CallEventRemoteCancel> || std::is_same_v<E, CallEventRemoteHangup>) {
                // A cancel still counts here, because the caller may have cancelled while this
                // side's accept was on its way.
                return ended(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventLocalCancel> || std::is_same_v<E, CallEventLocalHangup>) {
                return endedSending<SendCallHangup>(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventConnectFailed>) {
                return endedSending<SendCallHangup>(s, CallEndReason::connectFailed);
            } else if constexpr (std::is_same_v<E, CallEventMediaLost>) {
                return endedSending<SendCallHangup>(s, CallEndReason::networkLost);
            } else if constexpr (std::is_same_v<E, CallEventMicDenied>) {
                return endedSending<SendCallHangup>(s, CallEndReason::micDenied);
            } else {
                return unchanged(s);
            }
        },
        event);
}

// Once media has been up, only a hangup from either side, a failed connection or lost media ends
// the call. Late cancels, declines and ring timeouts are ignored.
CallTransition fromActive(const CallSession& s, const CallEvent& event) {
    return std::visit(
        [&s](const auto& e) -> CallTransition {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, CallEventRemoteHangup>) {
                return ended(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventLocalHangup>) {
                return endedSending<SendCallHangup>(s, CallEndReason::hungUp);
            } else if constexpr (std::is_same_v<E, CallEventConnectFailed>) {
                return endedSending<SendCallHangup>(s, CallEndReason::connectFailed);
            } else if constexpr (std::is_same_v<E, CallEventMediaLost>) {
                return endedSending<SendCallHangup>(s, CallEndReason::networkLost);
            } else {
                return unchanged(s);
            }
        },
        event);
}

// An invite in any state: a new ring when free, glare when both users are
// ringing each other in the same conversation, otherwise a busy answer.
CallTransition onInvite(const CallSession& s, const CallEventIncomingInvite& invite) {
    if (s.state == CallState::idle || s.state == CallState::ended) {
        CallSession next;
        next.state = CallState::incomingRinging;
        next.conversationId = invite.conversationId;
        next.callId = invite.callId;
        // The invite does not supply the user's own id, so it is carried over from the old
        // session. remoteEventFor needs it to recognise an answer from another of the user's
        // devices.
        next.selfUserId = s.selfUserId;
        next.peerUserId = invite.fromUser;
        next.peerDeviceId = invite.fromDevice;
        next.video = invite.video;
        return {std::move(next), NoSideEffect{}};
    }
    // An empty own id is as unknown as an absent one: it would sort first on
    // this side only, and the two devices would settle on different calls.
    const bool glare = s.state == CallState::outgoingRinging && s.conversationId && s.selfUserId &&
                       !s.selfUserId->isEmpty() && invite.conversationId == *s.conversationId && s.peerUserId &&
                       invite.fromUser == *s.peerUserId && *s.selfUserId != invite.fromUser;
    if (glare) {
        // The call of the user whose id sorts first (code unit by code unit)
        // stands for both sides, so both devices settle on the same call id.
        const bool ownCallStands = QString::compare(*s.selfUserId, invite.fromUser, Qt::CaseSensitive) < 0;
        CallSession next;
        next.state = CallState::connecting;
        next.conversationId = s.conversationId;
        next.selfUserId = s.selfUserId;
        next.peerUserId = s.peerUserId;
        // Say u1 rings u2 as call c1 while u2 rings u1 as call c2. On u1's side "u1" sorts before
        // "u2", so its own c1 stands; on u2's side the comparison fails, so it takes c1 from the
        // invite. The video flag comes from the same call, so both sides agree on that too.
        next.callId = ownCallStands ? s.callId : std::optional<QString>(invite.callId);
        next.video = ownCallStands ? s.video : invite.video;
        next.peerDeviceId = invite.fromDevice;
        return {std::move(next), SendCallAccept{*s.conversationId, *s.peerUserId}};
    }
    // The busy answer goes to the sender and conversation of the new invite, not to the peer of
    // the current call, which carries on unchanged.
    return {s, SendCallBusy{invite.conversationId, invite.fromUser}};
}

}  // namespace

std::optional<CallControlType> controlTypeOf(const CallSideEffect& effect) {
    return std::visit(
        [](const auto& e) -> std::optional<CallControlType> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NoSideEffect>) {
                return std::nullopt;
            } else {
                // Each effect other than NoSideEffect must have a static member named type, or
                // this does not compile.
                return E::type;
            }
        },
        effect);
}

CallTransition CallSession::apply(const CallEvent& event) const {
    // Tested before the state and before the check for missing ids, because an invite brings its
    // own conversation and sender and gets an answer in every state.
    if (const auto* invite = std::get_if<CallEventIncomingInvite>(&event)) return onInvite(*this, *invite);
    if (state == CallState::idle || state == CallState::ended) return fromIdle(*this, event);
    // A call under way that lacks its conversation or peer cannot address
    // anything; it answers every event but an invite unchanged.
    if (!conversationId || !peerUserId) return unchanged(*this);
    switch (state) {
    case CallState::outgoingRinging:
        return fromOutgoingRinging(*this, event);
    case CallState::incomingRinging:
        return fromIncomingRinging(*this, event);
    case CallState::connecting:
        return fromConnecting(*this, event);
    case CallState::active:
        return fromActive(*this, event);
    // Already handled above; listed so that the switch names these states too.
    case CallState::idle:
    case CallState::ended:
        break;
    }
    return unchanged(*this);
}

// Checks the conversation, the call id and the sender in turn, and none means the message must be
// ignored. A hangup for an earlier call c1 that arrives while c2 is ringing stops at the call id
// and cannot end c2.
std::optional<CallEvent> CallSession::remoteEventFor(const CallControlEvent& control) const {
    if (!conversationId || control.conversationId != *conversationId) return std::nullopt;
    // An empty call id names no call, not every call.
    if (!callId || control.callId.isEmpty() || control.callId != *callId) return std::nullopt;
    // An unknown or empty id matches no sender, so a message with an empty sender is not taken for
    // one from a user whose id is missing.
    const auto sentBy = [&control](const std::optional<QString>& user) {
        return user && !user->isEmpty() && control.fromUser == *user;
    };
    // The user's own id is accepted as sender only while an incoming call rings, when it means
    // that another device answered or refused. apply then ends the ring here without a message. In
    // other states such a message is dropped, so an accept from the user's own account cannot
    // connect an outgoing call.
    const bool fromOwnDevice = state == CallState::incomingRinging && sentBy(selfUserId);
    if (!sentBy(peerUserId) && !fromOwnDevice) return std::nullopt;
    switch (control.type) {
    case CallControlType::accept:
        return CallEventRemoteAccept{};
    case CallControlType::decline:
        return CallEventRemoteDecline{};
    case CallControlType::busy:
        return CallEventRemoteBusy{};
    case CallControlType::cancel:
        return CallEventRemoteCancel{};
    case CallControlType::hangup:
        return CallEventRemoteHangup{};
    }
    // Reached only by a type value outside the cases above, which is ignored like a message for
    // another call.
    return std::nullopt;
}

}  // namespace kavru::calls
