#pragma once

// The device's one one-to-one call as a pure value. `CallSession::apply` takes
// an event and answers the next session together with at most one control
// frame to send to the peer; it performs no input or output, owns no timer and
// never waits. The call state holder owns the current session, feeds it every
// event and carries the side effect out.

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru::calls {

enum class CallState { idle, outgoingRinging, incomingRinging, connecting, active, ended };

enum class CallEndReason {
    none,
    declined,
    busy,
    cancelled,
    hungUp,
    ringTimeout,
    micDenied,
    networkLost,
    connectFailed,
    unreachable,
    refused
};

// The five control frames of a call ("call_accept" … "call_hangup").
enum class CallControlType { accept, decline, busy, cancel, hangup };

// The user places a call; the holder made `callId`.
struct CallEventPlaceCall {
    QString conversationId;
    QString peerUserId;
    QString selfUserId;
    QString callId;
    bool video = false;
    bool operator==(const CallEventPlaceCall&) const = default;
};

// An opened invite from another device.
struct CallEventIncomingInvite {
    QString conversationId;
    QString fromUser;
    std::int64_t fromDevice = 0;
    QString callId;
    bool video = false;
    bool operator==(const CallEventIncomingInvite&) const = default;
};

// The events that carry nothing.
struct CallEventRingRefused {
    bool operator==(const CallEventRingRefused&) const = default;
};
struct CallEventPeerUnreachable {
    bool operator==(const CallEventPeerUnreachable&) const = default;
};
struct CallEventRingTimeout {
    bool operator==(const CallEventRingTimeout&) const = default;
};
struct CallEventConnected {
    bool operator==(const CallEventConnected&) const = default;
};
struct CallEventConnectFailed {
    bool operator==(const CallEventConnectFailed&) const = default;
};
struct CallEventMediaLost {
    bool operator==(const CallEventMediaLost&) const = default;
};
struct CallEventMicDenied {
    bool operator==(const CallEventMicDenied&) const = default;
};
struct CallEventRemoteAccept {
    bool operator==(const CallEventRemoteAccept&) const = default;
};
struct CallEventRemoteDecline {
    bool operator==(const CallEventRemoteDecline&) const = default;
};
struct CallEventRemoteBusy {
    bool operator==(const CallEventRemoteBusy&) const = default;
};
struct CallEventRemoteCancel {
    bool operator==(const CallEventRemoteCancel&) const = default;
};
struct CallEventRemoteHangup {
    bool operator==(const CallEventRemoteHangup&) const = default;
};
struct CallEventLocalAccept {
    bool operator==(const CallEventLocalAccept&) const = default;
};
struct CallEventLocalDecline {
    bool operator==(const CallEventLocalDecline&) const = default;
};
struct CallEventLocalCancel {
    bool operator==(const CallEventLocalCancel&) const = default;
};
struct CallEventLocalHangup {
    bool operator==(const CallEventLocalHangup&) const = default;
};

using CallEvent =
    std::variant<CallEventPlaceCall, CallEventIncomingInvite, CallEventRingRefused, CallEventPeerUnreachable,
                 CallEventRingTimeout, CallEventConnected, CallEventConnectFailed, CallEventMediaLost,
                 CallEventMicDenied, CallEventRemoteAccept, CallEventRemoteDecline, CallEventRemoteBusy,
                 CallEventRemoteCancel, CallEventRemoteHangup, CallEventLocalAccept, CallEventLocalDecline,
                 CallEventLocalCancel, CallEventLocalHangup>;

struct NoSideEffect {
    bool operator==(const NoSideEffect&) const = default;
};

// A control frame for the peer. The frame's call id is not part of the
// effect: the holder adds its current call id (or, for a busy answer, the
// invite's).
template <CallControlType Type>
struct SendCallControl {
    static constexpr CallControlType type = Type;
    QString conversationId;
    QString toUser;
    bool operator==(const SendCallControl&) const = default;
};
using SendCallAccept = SendCallControl<CallControlType::accept>;
using SendCallDecline = SendCallControl<CallControlType::decline>;
using SendCallBusy = SendCallControl<CallControlType::busy>;
using SendCallCancel = SendCallControl<CallControlType::cancel>;
using SendCallHangup = SendCallControl<CallControlType::hangup>;

using CallSideEffect =
    std::variant<NoSideEffect, SendCallAccept, SendCallDecline, SendCallBusy, SendCallCancel, SendCallHangup>;

// The control type of an effect; none for `NoSideEffect`.
std::optional<CallControlType> controlTypeOf(const CallSideEffect& effect);

// A control frame from the realtime socket: `callId` is empty when the frame
// had none, `fromUser` is the sending user.
struct CallControlEvent {
    CallControlType type = CallControlType::accept;
    QString conversationId;
    QString callId;
    QString fromUser;
    bool operator==(const CallControlEvent&) const = default;
};

struct CallTransition;

// The initial session is idle with no ids, no end reason and no video.
struct CallSession {
    CallState state = CallState::idle;
    // The direct conversation the call belongs to.
    std::optional<QString> conversationId;
    // A UUID version 4 made by the caller's device.
    std::optional<QString> callId;
    // The signed-in user as the holder knew it when the call was placed.
    std::optional<QString> selfUserId;
    std::optional<QString> peerUserId;
    // Known for incoming calls and after glare; an outgoing call learns it
    // from the peer's key, which the holder keeps itself.
    std::optional<std::int64_t> peerDeviceId;
    // `none` unless the call has ended.
    CallEndReason endReason = CallEndReason::none;
    // The call was placed as a video call.
    bool video = false;

    bool operator==(const CallSession&) const = default;

    // The next session and its one side effect. An event that has no meaning
    // in the current state answers this session unchanged with no effect.
    CallTransition apply(const CallEvent& event) const;

    // The remote event a control frame stands for, or none when the frame
    // does not belong to this call: it must name this session's conversation
    // and its (non-empty) call id, and come from the peer, or from the own
    // user while ringing in (another of the user's devices answered).
    std::optional<CallEvent> remoteEventFor(const CallControlEvent& control) const;
};

struct CallTransition {
    CallSession session;
    CallSideEffect effect;
    bool operator==(const CallTransition&) const = default;
};

}  // namespace kavru::calls
