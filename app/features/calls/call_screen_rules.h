#pragma once

// The call screens' rules: the names they show, the notices an ended call
// leaves, the running duration and the sizes chosen by the space given.

#include "features/calls/call_bloc_state.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::calls {

enum class CallScreenKind { incoming, outgoing, active };

// The caller the incoming screen names: the controller's name, the peer's
// short label, the name remembered while the screen follows the call, else
// "Unknown caller".
QString incomingCallerName(const AppLocalizations& texts, const CallBlocState& state, const QString& remembered);

// What the incoming screen remembers of the caller from `state`: the name,
// else the peer's id; none when both are missing or empty.
std::optional<QString> rememberedCallerOf(const CallBlocState& state);

// The peer's name on the outgoing and active screens and the strip: the
// controller's name, else the peer's id, else `fallback`.
QString callPeerName(const AppLocalizations& texts, const CallBlocState& state, TextPair fallback);

// The failure toast a screen shows for its call's end, if any.
std::optional<QString> callEndNotice(const AppLocalizations& texts, CallScreenKind kind, const CallBlocState& state);

// The running time of a call: "Reconnecting…" while the room is lost,
// "m:ss" or "h:mm:ss" from `startMs` to `nowMs` ("0:00" for a start ahead),
// none before the call has a start.
std::optional<QString> callDurationLine(const AppLocalizations& texts, int64_t nowMs, std::optional<int64_t> startMs,
                                        bool reconnecting);

// The line a refused camera leaves: "Couldn't turn the camera on. Try
// again." when it failed, the camera permission line when it was denied.
// This desktop opens no settings page for it.
QString cameraRefusalText(const AppLocalizations& texts, CameraRefusal refusal);

// The centred column of the call screens, chosen by the height it has.
struct CallScreenMetrics {
    int topGap = 8;
    int avatarSize = 72;
    bool operator==(const CallScreenMetrics&) const = default;
};
CallScreenMetrics callScreenMetrics(double availableHeight);

// The diameters of the call's control row for the width it may take.
struct CallControlSizes {
    int diameter = 64;
    int prominentDiameter = 72;
    bool operator==(const CallControlSizes&) const = default;
};
CallControlSizes callControlSizes(double width, bool devicePicking);

// The pictures a call has right now.
struct LiveCallPictures {
    bool theirScreen = false;
    bool theirFace = false;
    bool yourScreen = false;
    bool yourFace = false;
    bool operator==(const LiveCallPictures&) const = default;

    bool has(CallPicture picture) const;
    CallPictureLayout layout(std::optional<CallPicture> picked) const;
};

// The picture the user put on stage, after the call's pictures changed from
// `before` to `now`: dropped when the peer has just started sharing (their
// screen takes the stage) or when it is gone.
std::optional<CallPicture> settledCallPick(std::optional<CallPicture> picked, const LiveCallPictures& before,
                                           const LiveCallPictures& now);

// The view name of the stage showing `picture`: "call-stage-share",
// "call-stage-face", "call-stage-self-share" or "call-stage-self-face".
QString callStageKey(CallPicture picture);

}  // namespace kavru::calls
