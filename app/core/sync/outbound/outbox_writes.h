#pragma once

// The write steps of the outbox's enqueues, run inside the sealing
// transaction on its connection: the message row (or the update of an
// attachment row), the conversation's last message time, and the outbox
// row holding the stored wire form. The sealing itself happens around them.

#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_wire.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kavru::storage {
class Conn;
}

namespace kavru::sync {

// The creation time of a new own message in a scope: the estimated server
// time, moved 1 ms past the newest stored message when it is not later.
int64_t createdAtFor(storage::Conn& c, const QString& scopeId, int64_t estimatedServerNowMs);

// A direct message sealed for `recipients` (kept payload: the unsealed bytes).
// Both answer the wire form they stored.
StoredWire writeDirectSend(storage::Conn& c, const OutboxSendRequest& request,
                           const std::vector<WireRecipient>& recipients, int64_t createdAtMs);

// A group or secret-channel message locked with the scope's sender key.
StoredWire writeSenderKeySend(storage::Conn& c, const OutboxSendRequest& request, const QString& ciphertextBase64,
                              const QString& keyHandOutBase64, const std::vector<SenderKeyTarget>& targets,
                              int64_t createdAtMs);

// The outbox row of a change message (no message row).
void writeChangeRow(storage::Conn& c, const QString& changeId, const QString& scopeId, const StoredWire& wire);

}  // namespace kavru::sync
