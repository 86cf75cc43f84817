#pragma once

// The outbox's socket over the realtime connection.

#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/sync/outbound/outbox_manager.h"

namespace kavru::sync {

class WsOutboxSocket : public OutboxSocket {
public:
    WsOutboxSocket(WsManager& ws, SocketEvents& events) : ws_(ws), events_(events) {}

    bool connected() const override { return ws_.state() == WsConnectionState::connected; }
    void sendDirect(const QString& conversationId, const QString& messageId,
                    const std::vector<WireRecipient>& recipients) override;
    void sendFrame(const SenderKeyFrame& frame) override;
    Subscription onConnected(std::function<void()> listener) override;
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override;

private:
    WsManager& ws_;
    SocketEvents& events_;
};

}  // namespace kavru::sync
