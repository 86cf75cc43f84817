#pragma once

// Receipts: what a "receipt" event does to the user's own messages.

#include "base/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kavru::sync {

struct ReceiptEnvelope {
    QString status;
    std::optional<QString> conversationId;
    std::optional<QString> messageId;
    std::optional<int64_t> timestampMs;

    // Fields of the wrong kind read as absent; a missing status reads as "".
    static ReceiptEnvelope fromJson(const Json& payload);
    bool isConversationScoped() const { return conversationId && !conversationId->isEmpty() && timestampMs; }
};

struct ReceiptLocalState {
    std::optional<QString> ownUserId;
    bool readReceiptsOn = true;
};

enum class ReceiptWatermarkKind { delivered, read };

struct ReceiptWatermarkApply {
    ReceiptWatermarkKind kind;
    QString conversationId;
    QString ownUserId;
    int64_t atMs = 0;
    bool operator==(const ReceiptWatermarkApply&) const = default;
};

struct ReceiptMessageDelivered {
    QString messageId;
    std::optional<int64_t> serverMs;
    bool operator==(const ReceiptMessageDelivered&) const = default;
};

using ReceiptEffects = std::variant<std::monostate, ReceiptWatermarkApply, ReceiptMessageDelivered>;

ReceiptEffects handleReceipt(const ReceiptEnvelope& envelope, const ReceiptLocalState& local);

}  // namespace kavru::sync
