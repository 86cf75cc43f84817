#include "core/sync/outbound/relay_error.h"

#include "base/json/present.h"

namespace kavru::sync {

RelayErrorEnvelope RelayErrorEnvelope::fromJson(const Json& payload) {
    RelayErrorEnvelope e;
    if (!payload.is_object()) return e;
    e.code = ifPresent<QString>(payload, "code");
    e.message = ifPresent<QString>(payload, "message");
    e.clientMessageId = ifPresent<QString>(payload, "client_msg_id");
    e.clientCommandId = ifPresent<QString>(payload, "client_cmd_id");
    e.callId = ifPresent<QString>(payload, "call_id");
    // A value beyond the integer range is no usable delay.
    if (const Json* delay = memberOf(payload, "retry_after_seconds")) e.retryAfterSeconds = countOf(*delay);
    return e;
}

std::optional<SendHoldRefusal> RelayErrorEnvelope::sendHoldRefusal() const {
    if (!code || !clientMessageId || clientMessageId->isEmpty()) return std::nullopt;
    SendHoldReason reason;
    if (*code == QLatin1String("rate_limited")) {
        reason = SendHoldReason::rateLimited;
    } else if (*code == QLatin1String("try_again")) {
        reason = SendHoldReason::tryAgain;
    } else {
        return std::nullopt;
    }
    int64_t waitMs = 5000;
    if (retryAfterSeconds && *retryAfterSeconds > 0) {
        // Guard the multiplication: an absurd delay waits as long as a day.
        constexpr int64_t kMaxSeconds = 24 * 3600;
        waitMs = (*retryAfterSeconds > kMaxSeconds ? kMaxSeconds : *retryAfterSeconds) * 1000;
    }
    return SendHoldRefusal{*clientMessageId, waitMs, reason};
}

RefusalHandling refusalHandlingOf(const RelayErrorEnvelope& envelope) {
    if (envelope.sendHoldRefusal()) return RefusalHandling::hold;
    if (envelope.code &&
        (*envelope.code == QLatin1String("ACCOUNT_DELETED") || *envelope.code == QLatin1String("PEER_BLOCKED"))) {
        return RefusalHandling::failForPeer;
    }
    return RefusalHandling::failRefusedSend;
}

}  // namespace kavru::sync
