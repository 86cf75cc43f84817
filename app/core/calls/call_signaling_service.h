#pragma once

// One-to-one call signalling over the realtime socket. Inbound, the message
// router hands it the call frames: controls are published at once; invites
// and keys are checked (sender, age, repeats), their sealed seeds opened and
// the result published to the call state holder. An "error" frame refusing a
// call with "try_again" becomes a refusal of that call's ring.

#include "base/async/lifetime.h"
#include "base/bytes/bytes.h"
#include "base/json/json.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "core/calls/call_session.h"
#include "core/calls/call_signal_ports.h"

#include <QCoroTask>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace kavru {
class SignedInDevice;
}  // namespace kavru

namespace kavru::calls {

enum class CallSignalEventType { invite, key };

// An opened invite or key.
struct CallSignalEvent {
    CallSignalEventType type = CallSignalEventType::invite;
    QString fromUser;
    int64_t fromDevice = 0;
    QString conversationId;
    // Empty when the frame had none.
    QString callId;
    // The sender's 32-byte seed.
    SecureBytes seed;
    bool video = false;
    int64_t keyVersion = 0;
};

// The wire type of a control ("call_accept" … "call_hangup"), and back.
QString callControlWireType(CallControlType type);
std::optional<CallControlType> callControlTypeFromWire(const QString& frameType);

class CallSignalingService {
public:
    // Invites older than this (by the service's clock) are over; repeats are
    // remembered this long (by the device clock).
    static constexpr int64_t kSignalWindowMs = 45'000;
    static constexpr std::size_t kRepeatCapacity = 64;
    static constexpr std::size_t kPendingCapacity = 16;

    CallSignalingService(Clock& clock, ServerTime& serverTime, SignedInDevice& signedIn, CallSeedCrypto& crypto,
                         UnknownCallerNotice& notice, PeerDeviceList& devices, CallFrameSender& sender);
    CallSignalingService(const CallSignalingService&) = delete;
    CallSignalingService& operator=(const CallSignalingService&) = delete;

    // Lists the peer's devices and sends "call_invite" with the seed sealed
    // for each of them ("video" only for a video call). False, with nothing
    // sent, when the peer has no devices. Listing, sealing and sending
    // failures fail the task.
    QCoro::Task<bool> sendInvite(QString callId, QString conversationId, QString peerUserId, SecureBytes seed,
                                 bool video);
    // Sends "call_key" with the seed sealed for exactly the peer's device.
    QCoro::Task<void> sendOwnKey(QString callId, QString conversationId, int64_t peerDeviceId, QString peerUserId,
                                 SecureBytes seed);
    // Throws while the socket is not connected. An empty call id is left out.
    void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                         CallControlType type);

    // A call frame ("call_invite", "call_key", "call_accept" … "call_hangup")
    // from the router. Frames that lack a required member, come from the
    // signed-in user (invites and keys), are too old or repeat are dropped;
    // those that cannot be opened are logged (and an invite becomes a
    // missed-call notice without a caller).
    QCoro::Task<void> handleInbound(Json payload, QString type);
    // Every "error" frame from the router.
    void handleRelayError(const Json& payload);

    // Opened invites and keys. The first listener also receives, oldest
    // first, the newest events that arrived while nobody listened.
    Subscription listenCallSignals(Stream<CallSignalEvent>::Listener listener);
    Stream<CallControlEvent>& controls() { return controls_; }
    // Call ids whose ring the service refused with "try_again".
    Stream<QString>& refusals() { return refusals_; }

    // Inspection for tests.
    std::size_t pendingCount() const { return pending_.size(); }
    std::size_t repeatCount() const { return repeats_.size(); }

private:
    QCoro::Task<CallSeedRecipient> sealFor(QString peerUserId, int64_t deviceId, const SecureBytes& seed);
    void forgetOldRepeats();
    bool isRepeat(const QString& repeatKey) const;
    void publish(CallSignalEvent event);

    Clock& clock_;
    ServerTime& serverTime_;
    SignedInDevice& signedIn_;
    CallSeedCrypto& crypto_;
    UnknownCallerNotice& notice_;
    PeerDeviceList& devices_;
    CallFrameSender& sender_;
    Stream<CallSignalEvent> callSignals_;
    Stream<CallControlEvent> controls_;
    Stream<QString> refusals_;
    std::deque<CallSignalEvent> pending_;
    // Repeat key ("<call id>:invite" or "<call id>:key") and when it was
    // recorded, oldest first.
    std::deque<std::pair<QString, int64_t>> repeats_;
    Lifetime lifetime_;
};

}  // namespace kavru::calls
