#pragma once

// What a composer session needs of the send pipeline: how many messages wait
// in the outbox, the sends the outbox hands back to this conversation after
// the service asked to wait, and the stored row a returned send replied to.

#include "base/stream/subscription.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/relay_error.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kavru {

using SendHoldReason = sync::SendHoldReason;

// A send of this conversation that the outbox gave back.
struct HandedBackSend {
    QString text;
    SendHoldReason reason = SendHoldReason::rateLimited;
    std::optional<QString> replyTo;
    // The message that left the thread (empty when not known).
    QString messageId;
};

class MessageOutbox {
public:
    virtual ~MessageOutbox() = default;
    // The number of rows waiting in the whole outbox: once at once, then after
    // every change (equal counts are not repeated).
    virtual Subscription watchPending(std::function<void(int64_t)> onCount) = 0;
    // The sends of this conversation handed back.
    virtual Subscription watchReturned(std::function<void(const HandedBackSend&)> onReturned) = 0;
    // The stored message with that id, if any.
    virtual QCoro::Task<std::optional<storage::Message>> replyTarget(QString id) = 0;
};

}  // namespace kavru
