#pragma once

// The outbox's socket over the realtime connection.

#include "core/network/ws_manager.h"
#include "core/sync/outbound/outbox_manager.h"

namespace kavru::sync {

class WsOutboxSocket : public OutboxSocket {
public:
    explicit WsOutboxSocket(WsManager& ws) : ws_(ws) {}

    bool connected() const override { return ws_.state() == WsConnectionState::connected; }
    void sendDirect(const QString& conversationId, const QString& messageId,
                    const std::vector<WireRecipient>& recipients) override;
    void sendFrame(const SenderKeyFrame& frame) override;
    Subscription onConnected(std::function<void()> listener) override;
    Subscription onEvent(std::function<void(const WsEvent&)> listener) override;

private:
    WsManager& ws_;
};

}  // namespace kavru::sync
