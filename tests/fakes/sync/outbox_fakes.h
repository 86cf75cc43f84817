#pragma once

// Outbox collaborators for tests: keys that never renew, forget or
// re-address, and a socket that records what goes out while it is up.

#include "core/sync/outbound/outbox_manager.h"

#include <stdexcept>
#include <vector>

namespace kavru::sync::test {

class NoOutboxKeys final : public OutboxKeys {
public:
    QCoro::Task<void> mustRenew(QString) override { co_return; }
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> reAddress(OutboxRow, StoredWire, Json) override { co_return; }
};

struct SentDirect {
    QString conversationId;
    QString messageId;
    std::vector<WireRecipient> recipients;
};

// Records direct sends and frames; throws as a closed socket does while
// not `up` (or while `failWrites` is set, for direct sends).
class RecordingOutboxSocket : public OutboxSocket {
public:
    bool connected() const override { return up; }
    void sendDirect(const QString& conv, const QString& id, const std::vector<WireRecipient>& recipients) override {
        if (!up || failWrites) throw std::runtime_error("WebSocket not connected");
        sent.push_back(SentDirect{conv, id, recipients});
    }
    void sendFrame(const SenderKeyFrame& frame) override {
        if (!up) throw std::runtime_error("WebSocket not connected");
        frames.push_back(frame);
    }
    Subscription onConnected(std::function<void()> listener) override {
        return connected_.listen([listener](const int&) { listener(); });
    }
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override {
        return events_.listen(listener);
    }
    bool up = false;
    bool failWrites = false;
    std::vector<SentDirect> sent;
    std::vector<SenderKeyFrame> frames;
    Stream<int> connected_;
    Stream<AnswerEvent> events_;
};

}  // namespace kavru::sync::test
