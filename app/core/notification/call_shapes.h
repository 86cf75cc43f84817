#pragma once

// The call engine's session and tone shapes as the notices use them: the
// one-to-one call session the call state holder publishes, and the player of
// the call's sounds. The call engine owns these; until it lands they are
// declared here.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavru::notification {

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

struct CallSession {
    CallState state = CallState::idle;
    std::optional<QString> callId;
    QString conversationId;
    QString peerUserId;
    CallEndReason endReason = CallEndReason::none;
    bool video = false;
    bool operator==(const CallSession&) const = default;
};

enum class CallTone { connected, ended, busy };

// Plays the call's sounds; no operation ever fails.
class CallTones {
public:
    virtual ~CallTones() = default;
    virtual QCoro::Task<void> ring(QString callId) = 0;
    virtual QCoro::Task<void> stopRing(QString callId) = 0;
    virtual QCoro::Task<void> ringback(bool video) = 0;
    virtual QCoro::Task<void> stopRingback() = 0;
    virtual QCoro::Task<void> play(CallTone tone) = 0;
    virtual QCoro::Task<void> settle() = 0;
    virtual QCoro::Task<void> release() = 0;
};

// The one-shot tone of a change of the call session, if any.
std::optional<CallTone> toneFor(CallState previous, const CallSession& session);

}  // namespace kavru::notification
