#pragma once

// The one-to-one call as the call screens see it, and the events they and
// the engine add to the call controller.

#include "base/bytes/bytes.h"
#include "core/calls/call_layout.h"
#include "core/calls/call_session.h"
#include "core/calls/call_signaling_service.h"
#include "core/calls/room_media_port.h"
#include "features/voice/voice_share.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kavru::calls {

// Why a call failed, in the order the texts are listed.
enum class CallFailure {
    noIdentity,
    startFailed,
    connectFailed,
    unreachable,
    refused,
    answerOffline,
    endingUnsent,
    networkLost,
    peerNeverJoined
};

enum class CameraRefusal { denied, failed };
enum class CameraFacing { front, back };

// The call's own camera.
struct LocalCameraState {
    bool on = false;
    bool starting = false;
    std::optional<CameraRefusal> refusal;
    std::optional<CameraFacing> facing;
    bool operator==(const LocalCameraState&) const = default;
};

struct CallBlocState {
    CallSession session;
    std::optional<QString> peerDisplayName;
    std::optional<CallFailure> failure;
    // The error behind `failure`, when one was caught.
    std::exception_ptr failureRequest;
    bool isMuted = false;
    // When the call became active, in milliseconds since the epoch.
    std::optional<int64_t> activeStartedAtMs;
    LocalCameraState camera;
    // The call's own screen share; its refusals show on the call screen.
    voice::LocalShareState share;
    bool isReconnecting = false;
    bool operator==(const CallBlocState&) const = default;
};

// The user's events.
struct CallPlaceCall {
    QString conversationId;
    QString peerUserId;
    std::optional<QString> peerDisplayName;
    bool video = false;
};
struct CallAcceptIncoming {};
struct CallDeclineIncoming {};
struct CallCancelOutgoing {};
struct CallHangup {};
struct CallToggleMute {};
struct CallCameraToggled {};
struct CallSetPeerDisplayName {
    QString name;
};
struct CallReset {};
// The share box is wanted: `open` runs when nothing was refused.
struct CallShareBoxRequested {
    std::function<void()> open;
};
// The share box opened: list the shareable sources and their pictures.
struct CallMonitorsRequested {};
struct CallShareRequested {
    QString sourceId;
    bool sound = false;
    voice::ShareQuality quality = voice::ShareQuality::clear;
};
struct CallShareMonitorRequested {
    QString sourceId;
};
struct CallShareQualityRequested {
    voice::ShareQuality quality = voice::ShareQuality::clear;
};
struct CallShareSoundRequested {
    bool on = false;
};
struct CallShareStopRequested {};

// The controller's own events.
struct CallSignalReceived {
    CallSignalEvent signal;
};
struct CallControlReceived {
    CallControlEvent control;
};
struct CallRingRefused {
    QString callId;
};
struct CallRingTimeoutFired {};
struct CallConnectTimeoutFired {};
struct CallMediaConnected {};
struct CallMediaError {
    CallFailure failure = CallFailure::connectFailed;
    std::exception_ptr error;
};
struct CallLeaseEnded {
    std::shared_ptr<CallLease> lease;
    LeaseEnd end;
};
struct CallPeerLeftRoom {};
struct CallReconnectingChanged {
    bool reconnecting = false;
};

using CallBlocEvent =
    std::variant<CallPlaceCall, CallAcceptIncoming, CallDeclineIncoming, CallCancelOutgoing, CallHangup, CallToggleMute,
                 CallCameraToggled, CallSetPeerDisplayName, CallReset, CallShareBoxRequested, CallMonitorsRequested,
                 CallShareRequested, CallShareMonitorRequested, CallShareQualityRequested, CallShareSoundRequested,
                 CallShareStopRequested, CallSignalReceived, CallControlReceived, CallRingRefused, CallRingTimeoutFired,
                 CallConnectTimeoutFired, CallMediaConnected, CallMediaError, CallLeaseEnded, CallPeerLeftRoom,
                 CallReconnectingChanged>;

}  // namespace kavru::calls
