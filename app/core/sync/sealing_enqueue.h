#pragma once

// The enqueue step of the send pipeline over the encryption layer: seals a
// direct message for every recipient device through ChatCrypto and, in the
// same transaction on the same connection, writes the message row (status 0,
// sending) and the outbox row holding the sealed wire form; after commit it
// hands the id to the outbox for a first write. Nothing is stored when the
// sealing fails (DeviceGone and the like reach the caller).

#include "core/crypto/chat_crypto.h"
#include "core/sync/message_sender.h"
#include "core/sync/outbox_manager.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>

namespace kavru::sync {

class SealingEnqueue {
public:
    // estimatedServerNowMs: the smoothed server clock, for the row's creation time.
    SealingEnqueue(crypto::ChatCrypto& chat, OutboxManager& outbox, std::function<int64_t()> estimatedServerNowMs)
        : chat_(chat), outbox_(outbox), serverNowMs_(std::move(estimatedServerNowMs)) {}

    // A direct message (scope kind direct) to request.targets.
    QCoro::Task<void> enqueueSend(OutboxSendRequest request);

private:
    crypto::ChatCrypto& chat_;
    OutboxManager& outbox_;
    std::function<int64_t()> serverNowMs_;
};

}  // namespace kavru::sync
