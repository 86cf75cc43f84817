/*
 * Carries call signalling between its ports and the program's services. Outgoing signals and
 * controls are handed to the socket within the same call, a user's device list is reduced to ids,
 * and an unknown caller's invite is passed to the missed-call notice. In the other direction, two
 * subscriptions taken at start feed call frames and refusals to the signalling until stop cancels
 * them.
 */
#include "core/rooms/call_signal_bindings.h"

#include "base/async/spawn.h"
#include "core/network/account_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_frames.h"
#include "core/network/ws_manager.h"
#include "core/notification/call_notices.h"

namespace kavru::rooms {

void WsCallFrames::sendCallSignal(const QString& callId, const QString& conversationId,
                                  const std::vector<calls::CallSeedRecipient>& recipients, const QString& frameType,
                                  bool video) {
    std::vector<WsRecipientPayload> payloads;
    payloads.reserve(recipients.size());
    for (const auto& r : recipients)
        payloads.push_back(WsRecipientPayload{r.userId, static_cast<DeviceId>(r.deviceId), r.ciphertext, r.msgType});
    ws_.sendCallSignal(callId, conversationId, payloads, frameType, video);
}

void WsCallFrames::sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                                   const QString& frameType) {
    ws_.sendCallControl(callId, conversationId, toUser, frameType);
}

QCoro::Task<std::vector<int64_t>> ApiCallPeerDevices::deviceIdsOf(QString userId) {
    auto listing = devices_.listDevices(std::move(userId));
    const auto entries = co_await std::move(listing);
    std::vector<int64_t> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) ids.push_back(entry.deviceId);
    co_return ids;
}

// Not a coroutine: it returns the notice's own task, with both strings moved into that call.
QCoro::Task<void> MissedCallUnknownCaller::unknownCaller(QString callId, QString conversationId) {
    return notice_.unknownCaller(std::move(callId), std::move(conversationId));
}

QCoro::Task<> CallSignalIntake::start() {
    calls_ = events_.calls().listen([this](const CallEvent& event) {
        switch (event.kind) {
        case CallFrame::callInvite:
        case CallFrame::callKey:
        case CallFrame::callAccept:
        case CallFrame::callDecline:
        case CallFrame::callBusy:
        case CallFrame::callCancel:
        case CallFrame::callHangup:
            // Each frame gets a task of its own, so the listener returns without awaiting the
            // handling, which may still be running when the next frame arrives.
            spawn(signaling_.handleInbound(event.payload, socketFrameType(event.kind)), "call frame intake");
            break;
        default:
            break;
        }
    });
    answers_ = events_.answers().listen([this](const AnswerEvent& event) {
        // A refusal is handled directly in the listener; one without a payload is dropped, since
        // the payload is all that is passed on.
        if (event.kind == AnswerFrame::refused && event.hasPayload()) signaling_.handleRelayError(event.payload);
    });
    co_return;
}

// Ends the intake of new events; tasks already spawned for earlier frames are not awaited and may
// outlast this call.
QCoro::Task<> CallSignalIntake::stop() {
    calls_.cancel();
    answers_.cancel();
    co_return;
}

}  // namespace kavru::rooms
