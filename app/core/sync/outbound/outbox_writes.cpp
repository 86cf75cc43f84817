#include "core/sync/outbound/outbox_writes.h"

#include "core/storage/queries.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_policy.h"

namespace kavru::sync {
namespace {

void writeMessageRow(storage::Conn& c, const OutboxSendRequest& r, int64_t msgType, int64_t createdAtMs) {
    const auto createdAt = storage::fromEpochMs(createdAtMs);
    if (r.rowAlreadyInserted) {
        c.execute(QStringLiteral("UPDATE messages SET attachment = ?, created_at = ? WHERE id = ?"),
                  {r.attachment ? storage::SqlValue(*r.attachment) : storage::SqlValue(), createdAtMs, r.messageId});
    } else {
        auto row = storage::MessagesCompanion::insert(r.messageId, r.scope.id, r.ownUserId, r.body, msgType,
                                                      messages::MessageStatus::sending);
        row.createdAt = createdAt;
        row.forwarded = r.forwarded;
        if (r.attachment) row.attachment = std::optional<storage::Blob>(*r.attachment);
        storage::q::insertMessage(c, messages::withReply(row, r.reply), createdAtMs);
    }
    c.announce(QStringLiteral("messages"));
}

void writeOutboxRow(storage::Conn& c, const QString& id, const QString& scopeId, const StoredWire& wire,
                    const QStringList& recipientIds) {
    storage::q::enqueueOutbox(
        c, storage::OutboxCompanion::insert(id, scopeId, encodeStoredWire(wire), recipientIdsJson(recipientIds)));
    c.announce(QStringLiteral("outbox"));
}

}  // namespace

int64_t createdAtFor(storage::Conn& c, const QString& scopeId, int64_t estimatedServerNowMs) {
    const auto latest = storage::q::latestMessageCreatedAt(c, scopeId);
    return ownMessageCreatedAtMs(estimatedServerNowMs,
                                 latest ? std::optional<int64_t>(storage::toEpochMs(*latest)) : std::nullopt);
}

StoredWire writeDirectSend(storage::Conn& c, const OutboxSendRequest& r, const std::vector<WireRecipient>& recipients,
                           int64_t createdAtMs) {
    DirectWire wire;
    wire.recipients = recipients;
    wire.payload = r.payload;
    wire.addressedTo = r.addressedTo;
    writeMessageRow(c, r, messages::MsgType::ownDirect, createdAtMs);
    storage::q::updateConversationOnNewMessage(c, r.scope.id, storage::fromEpochMs(createdAtMs), false);
    writeOutboxRow(c, r.messageId, r.scope.id, wire, directRecipientIds(recipients));
    return wire;
}

StoredWire writeSenderKeySend(storage::Conn& c, const OutboxSendRequest& r, const QString& ciphertextBase64,
                              const QString& keyHandOutBase64, const std::vector<SenderKeyTarget>& targets,
                              int64_t createdAtMs) {
    SenderKeyWire wire;
    wire.secret = r.scope.kind == messages::MessageScopeKind::secret;
    wire.ciphertext = ciphertextBase64;
    wire.keyHandOut = keyHandOutBase64;
    wire.targets = targets;
    // An attachment row keeps its type 0; any other group or secret row is 12.
    writeMessageRow(c, r, r.attachment ? messages::MsgType::ownDirect : messages::MsgType::senderKey, createdAtMs);
    if (r.scope.kind == messages::MessageScopeKind::group) {
        storage::q::updateConversationOnNewMessage(c, r.scope.id, storage::fromEpochMs(createdAtMs), false);
    }
    writeOutboxRow(c, r.messageId, r.scope.id, wire, distinctUserIds(targets));
    return wire;
}

void writeChangeRow(storage::Conn& c, const QString& changeId, const QString& scopeId, const StoredWire& wire) {
    QStringList ids;
    if (const auto* d = std::get_if<DirectWire>(&wire)) {
        std::vector<DeviceAddress> targets;
        for (const auto& r : d->recipients) targets.push_back({r.userId, r.deviceId});
        ids = distinctUserIds(targets);
    } else {
        ids = distinctUserIds(std::get<SenderKeyWire>(wire).targets);
    }
    writeOutboxRow(c, changeId, scopeId, wire, ids);
}

}  // namespace kavru::sync
