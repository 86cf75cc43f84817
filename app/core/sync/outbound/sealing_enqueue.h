#pragma once

// The enqueue step of the send pipeline over the encryption layer: seals a
// direct message for every recipient device through ChatCrypto, or locks a
// group or secret-channel message with the scope's sender key (sealing the
// hand-out for the devices that need it), and, in the same transaction on the
// same connection, writes the message row (status 0, sending) and the outbox
// row holding the sealed wire form; after commit it hands that row, as the
// transaction stored it, to the outbox for a first write. Nothing is stored when the sealing fails
// (DeviceGone and the like reach the caller).

#include "base/async/lifetime.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/network/server_time.h"
#include "core/sync/outbound/change_sender.h"
#include "core/sync/outbound/message_sender.h"
#include "core/sync/outbound/outbox_manager.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace kavru::sync {

class SealingEnqueue {
public:
    // serverTime: the smoothed server clock, for the row's creation time.
    SealingEnqueue(crypto::ChatCrypto& chat, crypto::SenderKeyCrypto& senderKeys, OutboxManager& outbox,
                   ServerTime& serverTime)
        : chat_(chat), senderKeys_(senderKeys), outbox_(outbox), serverTime_(serverTime) {}

    // By the scope's kind: enqueueSend or enqueueSenderKeySend.
    QCoro::Task<void> enqueue(OutboxSendRequest request);
    // A direct message (scope kind direct) to request.targets.
    QCoro::Task<void> enqueueSend(OutboxSendRequest request);
    // A group or secret-channel message to request.targets.
    QCoro::Task<void> enqueueSenderKeySend(OutboxSendRequest request);
    // A change note (reaction, edit, delete): sealed like a message of its
    // scope, its local effect (request.apply) and its outbox row written in
    // the sealing transaction; no message row.
    QCoro::Task<void> enqueueChange(ChangeQueueRequest request);

private:
    // The outbox row as the sealing transaction stored it, with the wire
    // form it wrote there.
    struct SealedRow {
        std::optional<OutboxRow> row;
        StoredWire wire;
    };
    // Runs on the database worker inside the sealing transaction, possibly
    // more than once; answers the stored outbox row.
    using SealWork = std::function<SealedRow(crypto::CryptoTables&, const crypto::SealFn&)>;
    QCoro::Task<void> sealAndSend(QString id, SealWork work);

    crypto::ChatCrypto& chat_;
    crypto::SenderKeyCrypto& senderKeys_;
    OutboxManager& outbox_;
    ServerTime& serverTime_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
