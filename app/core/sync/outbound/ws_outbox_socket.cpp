#include "core/sync/outbound/ws_outbox_socket.h"

namespace kavru::sync {

void WsOutboxSocket::sendDirect(const QString& conversationId, const QString& messageId,
                                const std::vector<WireRecipient>& recipients) {
    std::vector<WsRecipientPayload> payloads;
    payloads.reserve(recipients.size());
    for (const auto& r : recipients) {
        payloads.push_back(WsRecipientPayload{r.userId, r.deviceId, r.ciphertext, static_cast<int>(r.msgType)});
    }
    ws_.sendMessage(conversationId, messageId, payloads);
}

void WsOutboxSocket::sendFrame(const SenderKeyFrame& frame) {
    ws_.sendSenderKeyFrame(frame);
}

Subscription WsOutboxSocket::onConnected(std::function<void()> listener) {
    return ws_.stateChanges().listen([listener = std::move(listener)](const WsConnectionState& s) {
        if (s == WsConnectionState::connected) listener();
    });
}

Subscription WsOutboxSocket::onAnswer(std::function<void(const AnswerEvent&)> listener) {
    return events_.answers().listen(std::move(listener));
}

}  // namespace kavru::sync
