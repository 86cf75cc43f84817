#include "core/sync/outbound/relay_error.h"

#include "base/json/present.h"

#include <cmath>
#include <limits>

namespace kavru::sync {

RelayErrorEnvelope RelayErrorEnvelope::fromJson(const Json& payload) {
    RelayErrorEnvelope e;
    if (!payload.is_object()) return e;
    e.code = ifPresent<QString>(payload, "code");
    e.message = ifPresent<QString>(payload, "message");
    e.clientMessageId = ifPresent<QString>(payload, "client_msg_id");
    e.clientCommandId = ifPresent<QString>(payload, "client_cmd_id");
    e.callId = ifPresent<QString>(payload, "call_id");
    const auto it = payload.find("retry_after_seconds");
    if (it != payload.end()) {
        if (it->is_number_integer()) {
            e.retryAfterSeconds = it->get<int64_t>();
        } else if (it->is_number_float()) {
            const double v = std::trunc(it->get<double>());
            // A value beyond the integer range is no usable delay.
            if (std::isfinite(v) && v > -9.2e18 && v < 9.2e18) e.retryAfterSeconds = static_cast<int64_t>(v);
        }
    }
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
