#pragma once

// The send pipeline's text sends: session and scope checks, the reply
// (never to a deleted message), the payload, a fresh id, the addressing
// with one retry after a vanished device, and the hand-over to the outbox.
// Refusals are values; a failed first write is the outbox's business.

#include "base/async/lifetime.h"
#include "core/model/device_address.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/addressing.h"
#include "core/messages/replies.h"
#include "core/sync/outbound/send_result.h"

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace kavru::sync {

struct OutboxSendRequest {
    QString messageId;
    messages::MessageScope scope;
    QString ownUserId;
    QStringList addressedTo;  // direct sends: the scope's members
    Bytes payload;            // stamped with the conversation id for a direct send
    QString body;
    std::optional<messages::StoredReply> reply;
    bool forwarded = false;
    std::optional<Bytes> attachment;
    bool rowAlreadyInserted = false;
    std::vector<DeviceAddress> targets;
};

class SendContext : public AddressingPorts {
public:
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<std::optional<int64_t>> ownDeviceId() = 0;
    virtual QCoro::Task<std::optional<messages::MessageScope>> resolve(QString id) = 0;
    virtual QCoro::Task<std::optional<storage::Message>> messageById(QString id) = 0;
    virtual void invalidateDeviceCacheForUser(const QString& userId) = 0;
    // Seals and stores the message and its outbox row, then tries a first
    // write (whose failure is logged and left to the retries). May throw
    // DeviceGone; throws when nothing was stored.
    virtual QCoro::Task<void> enqueue(OutboxSendRequest request) = 0;
    virtual QString newId() = 0;
};

// Chooses the targets and hands the message to the outbox. A direct
// message is stamped with its conversation id first, and tried once more
// after a device of the peer vanished between listing and sealing. Ends
// at a wait (OwnerGone) once the sender holding `owner` is gone.
QCoro::Task<void> addressMessage(SendContext& context, OutboxSendRequest request, LifetimeGuard owner);

class MessageSender {
public:
    explicit MessageSender(SendContext& context) : context_(context) {}

    QCoro::Task<MessageSendResult> send(QString scopeId, QString text, std::optional<storage::Message> replyTo,
                                        bool forwarded = false);

private:
    SendContext& context_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
