#include "core/sync/inbound/receipts.h"

#include "base/json/present.h"

namespace kavru::sync {

ReceiptEnvelope ReceiptEnvelope::fromJson(const Json& payload) {
    ReceiptEnvelope e;
    if (!payload.is_object()) return e;
    e.status = ifPresent<QString>(payload, "status").value_or(QString());
    e.conversationId = ifPresent<QString>(payload, "conversation_id");
    e.messageId = ifPresent<QString>(payload, "message_id");
    if (const Json* at = memberOf(payload, "timestamp")) e.timestampMs = countOf(*at);
    return e;
}

ReceiptEffects handleReceipt(const ReceiptEnvelope& envelope, const ReceiptLocalState& local) {
    const bool delivered = envelope.status == QLatin1String("delivered");
    const bool read = envelope.status == QLatin1String("read");
    if (!delivered && !read) return std::monostate{};
    if (envelope.isConversationScoped()) {
        if (!local.ownUserId || local.ownUserId->isEmpty()) return std::monostate{};
        if (read && !local.readReceiptsOn) return std::monostate{};
        return ReceiptWatermarkApply{read ? ReceiptWatermarkKind::read : ReceiptWatermarkKind::delivered,
                                     *envelope.conversationId, *local.ownUserId, *envelope.timestampMs};
    }
    if (delivered && envelope.messageId) return ReceiptMessageDelivered{*envelope.messageId, envelope.timestampMs};
    return std::monostate{};
}

}  // namespace kavru::sync
