/*
 * Turns call state into the names, notices, sizes and picture choices of the call screens, as
 * functions that keep nothing between calls. The state, the clock reading and the space come in as
 * arguments, so callers can ask again after each change. An absent result means there is nothing
 * to show. For the pictures the caller keeps the last LiveCallPictures and the user's pick,
 * settles the pick against the new pictures, and only then asks for the layout.
 */
#include "features/calls/call_screen_rules.h"

#include "core/calls/call_texts.h"
#include "core/text/time_formats.h"
#include "core/text/user_labels.h"
#include "features/calls/call_failure_text.h"
#include "features/calls/calls_texts.h"

#include <chrono>

namespace kavru::calls {

namespace {

// An empty string counts as missing, so the name chains below fall through to their next choice
// instead of showing a blank.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (text && !text->isEmpty()) return text;
    return std::nullopt;
}

// The text callFailureText makes from the state wins; the fallback shows only when it has none.
QString failureTextOr(const AppLocalizations& texts, const CallBlocState& state, TextPair fallback) {
    return callFailureText(texts, state).value_or(fallback.pick(texts));
}

std::optional<QString> outgoingEndNotice(const AppLocalizations& texts, const CallBlocState& state) {
    switch (state.session.endReason) {
    case CallEndReason::declined:
        return kCallDeclined.pick(texts);
    case CallEndReason::busy:
        return kCallBusy.pick(texts);
    case CallEndReason::ringTimeout:
        return kNoAnswer.pick(texts);
    case CallEndReason::networkLost:
        return failureTextOr(texts, state, kNetworkLostFallback);
    case CallEndReason::connectFailed:
        return failureTextOr(texts, state, kCouldNotConnect);
    case CallEndReason::unreachable:
        return failureTextOr(texts, state, kUnreachableFallback);
    case CallEndReason::refused:
        return failureTextOr(texts, state, kRefusedFallback);
    // These endings leave no notice on the outgoing screen.
    case CallEndReason::none:
    case CallEndReason::hungUp:
    case CallEndReason::cancelled:
    case CallEndReason::micDenied:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

QString incomingCallerName(const AppLocalizations& texts, const CallBlocState& state, const QString& remembered) {
    if (auto name = nonEmpty(state.peerDisplayName)) return *name;
    if (auto peer = nonEmpty(state.session.peerUserId)) return shortUserLabel(*peer);
    if (!remembered.isEmpty()) return remembered;
    return kUnknownCaller.pick(texts);
}

std::optional<QString> rememberedCallerOf(const CallBlocState& state) {
    if (state.peerDisplayName) return nonEmpty(state.peerDisplayName);
    return nonEmpty(state.session.peerUserId);
}

QString callPeerName(const AppLocalizations& texts, const CallBlocState& state, TextPair fallback) {
    if (auto name = nonEmpty(state.peerDisplayName)) return *name;
    if (auto peer = nonEmpty(state.session.peerUserId)) return *peer;
    return fallback.pick(texts);
}

std::optional<QString> callEndNotice(const AppLocalizations& texts, CallScreenKind kind, const CallBlocState& state) {
    if (state.session.state != CallState::ended) return std::nullopt;
    switch (kind) {
    case CallScreenKind::incoming:
        // On the incoming screen only a failed connection leaves a notice; a ring timeout or a
        // hang-up stays silent.
        if (state.session.endReason != CallEndReason::connectFailed) return std::nullopt;
        return failureTextOr(texts, state, kCouldNotConnect);
    case CallScreenKind::outgoing:
        return outgoingEndNotice(texts, state);
    case CallScreenKind::active:
        // The active screen goes by `failure`, not by the end reason the other two screens read.
        if (state.failure != CallFailure::peerNeverJoined) return std::nullopt;
        return kPeerNeverJoined.pick(texts);
    }
    return std::nullopt;
}

std::optional<QString> callDurationLine(const AppLocalizations& texts, int64_t nowMs, std::optional<int64_t> startMs,
                                        bool reconnecting) {
    // Tested before the start, so a lost room hides the running time even when the start is known.
    if (reconnecting) return kSessionReconnecting.pick(texts);
    if (!startMs) return std::nullopt;
    // A start at 10000 and a now of 75000 leave 65000 ms, shown as "1:05". The difference is not
    // clamped here, so a start ahead of now reaches formatDuration as a negative duration.
    return formatDuration(std::chrono::milliseconds(nowMs - *startMs));
}

QString cameraRefusalText(const AppLocalizations& texts, CameraRefusal refusal) {
    switch (refusal) {
    case CameraRefusal::failed:
        return kCameraFailed.pick(texts);
    case CameraRefusal::denied:
        return kCameraDenied.pick(texts);
    }
    return kCameraFailed.pick(texts);
}

// The pair is top gap, then avatar size: a height of 480 gives {48, 112} and 479 gives {8, 72}.
// Comparisons with a NaN are false, so it lands in the small sizes without a check of its own.
CallScreenMetrics callScreenMetrics(double availableHeight) {
    // An unbounded height (infinite or not a number) counts as none.
    if (availableHeight >= 480 && availableHeight < 1e12) return {48, 112};
    return {8, 72};
}

CallControlSizes callControlSizes(double width, bool devicePicking) {
    // Three ordinary controls of 64 and a prominent one of 72 need 264, or 288 with the 24 added
    // for device picking.
    const double roomy = 3 * 64 + 72 + (devicePicking ? 24 : 0);
    // Both sums stay below 360, so with these sizes 360 decides: 359 gives {52, 62} and 360 gives
    // {64, 72}.
    if (width < 360 || width < roomy) return {52, 62};
    return {64, 72};
}

bool LiveCallPictures::has(CallPicture picture) const {
    switch (picture) {
    case CallPicture::theirScreen:
        return theirScreen;
    case CallPicture::theirFace:
        return theirFace;
    case CallPicture::yourScreen:
        return yourScreen;
    case CallPicture::yourFace:
        return yourFace;
    }
    return false;
}

CallPictureLayout LiveCallPictures::layout(std::optional<CallPicture> picked) const {
    // The flags are passed by position, face before screen on each side, which is the reverse of
    // the struct's field order. They are plain bools, so a swapped pair would still compile.
    return callPictureLayout(picked, theirFace, theirScreen, true, yourFace, yourScreen);
}

std::optional<CallPicture> settledCallPick(std::optional<CallPicture> picked, const LiveCallPictures& before,
                                           const LiveCallPictures& now) {
    if (!picked) return std::nullopt;
    // Only the step from not sharing to sharing drops the pick. While the share goes on, `before`
    // and `now` both have it, so a picture picked during the share stays picked.
    if (now.theirScreen && !before.theirScreen) return std::nullopt;
    if (!now.has(*picked)) return std::nullopt;
    return picked;
}

QString callStageKey(CallPicture picture) {
    switch (picture) {
    case CallPicture::theirScreen:
        return QStringLiteral("call-stage-share");
    case CallPicture::theirFace:
        return QStringLiteral("call-stage-face");
    case CallPicture::yourScreen:
        return QStringLiteral("call-stage-self-share");
    case CallPicture::yourFace:
        return QStringLiteral("call-stage-self-face");
    }
    return {};
}

}  // namespace kavru::calls
