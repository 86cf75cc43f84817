#pragma once

// The payload of an "error" frame, and what the outbox makes of its code.

#include "base/json/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavru::sync {

enum class SendHoldReason { rateLimited, tryAgain };

struct SendHoldRefusal {
    QString clientMessageId;
    int64_t waitMs = 0;
    SendHoldReason reason = SendHoldReason::rateLimited;
    bool operator==(const SendHoldRefusal&) const = default;
};

// Every field is optional; a value of the wrong JSON type reads as absent.
struct RelayErrorEnvelope {
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<int64_t> retryAfterSeconds;
    std::optional<QString> clientMessageId;
    std::optional<QString> clientCommandId;
    std::optional<QString> callId;

    static RelayErrorEnvelope fromJson(const Json& payload);
    // Present only for "rate_limited" / "try_again" naming a message.
    std::optional<SendHoldRefusal> sendHoldRefusal() const;
    bool operator==(const RelayErrorEnvelope&) const = default;
};

// What the outbox does with a refusal of one of its sends.
enum class RefusalHandling {
    hold,             // wait and send again, or return to the composer
    failForPeer,      // "ACCOUNT_DELETED", "PEER_BLOCKED": fail and drop the row
    failRefusedSend,  // anything else: fail a recent group or queued secret send
};
RefusalHandling refusalHandlingOf(const RelayErrorEnvelope& envelope);

}  // namespace kavru::sync
