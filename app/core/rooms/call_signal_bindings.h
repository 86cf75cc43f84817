#pragma once

// The call signalling bound to the program: its frames written on the
// realtime socket, the peer's devices from the service, the missed-call
// notice of an invite that cannot be opened, and the router's call frames
// and refusals handed to it while someone is signed in.

#include "base/stream/subscription.h"
#include "core/calls/call_signal_ports.h"
#include "core/calls/call_signaling_service.h"
#include "core/session/session_services.h"

namespace kavru {
class DeviceApi;
class SocketEvents;
class WsManager;
}  // namespace kavru

namespace kavru::notification {
class DesktopMissedCallNotice;
}  // namespace kavru::notification

namespace kavru::rooms {

class WsCallFrames final : public calls::CallFrameSender {
public:
    explicit WsCallFrames(WsManager& ws) : ws_(ws) {}
    void sendCallSignal(const QString& callId, const QString& conversationId,
                        const std::vector<calls::CallSeedRecipient>& recipients, const QString& frameType,
                        bool video) override;
    void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                         const QString& frameType) override;

private:
    WsManager& ws_;
};

class ApiCallPeerDevices final : public calls::PeerDeviceList {
public:
    explicit ApiCallPeerDevices(DeviceApi& devices) : devices_(devices) {}
    QCoro::Task<std::vector<int64_t>> deviceIdsOf(QString userId) override;

private:
    DeviceApi& devices_;
};

class MissedCallUnknownCaller final : public calls::UnknownCallerNotice {
public:
    explicit MissedCallUnknownCaller(notification::DesktopMissedCallNotice& notice) : notice_(notice) {}
    QCoro::Task<void> unknownCaller(QString callId, QString conversationId) override;

private:
    notification::DesktopMissedCallNotice& notice_;
};

// Hands the router's call frames ("call_invite" … "call_hangup") and its
// "error" frames to the signalling from the session's start to its stop.
class CallSignalIntake final : public session::SessionService {
public:
    CallSignalIntake(calls::CallSignalingService& signaling, SocketEvents& events)
        : signaling_(signaling), events_(events) {}
    QCoro::Task<> start() override;
    QCoro::Task<> stop() override;

private:
    calls::CallSignalingService& signaling_;
    SocketEvents& events_;
    Subscription calls_;
    Subscription answers_;
};

}  // namespace kavru::rooms
