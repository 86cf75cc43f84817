#pragma once

// The intake's opener over the encryption layer: direct ciphertexts (wire
// types 10 and 11) open through ChatCrypto on the intake transaction's own
// connection, so the session update, the consumed mark and the stored row
// commit together.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/sync/inbound_processor.h"

#include <optional>

namespace kavru::sync {

class CryptoIntakeOpener final : public IntakeOpener {
public:
    explicit CryptoIntakeOpener(crypto::ChatCrypto& chat) : chat_(chat) {}

    // Loads the own device's keys when a first message (type 10) needs them;
    // they wait here for openDirect.
    QCoro::Task<void> prepare(const InboundMessage& message) override;
    Bytes openDirect(storage::Conn& c, const InboundMessage& message) override;
    // Not wired yet: the encryption layer opens sender-key messages only in a
    // transaction of its own. Throws std::logic_error, so the intake fails and
    // the message stays unacknowledged on the server.
    Bytes openSenderKey(storage::Conn& c, MessageScopeKind kind, const QString& scopeId, const QString& senderUserId,
                        int64_t senderDeviceId, int64_t wireType, const QByteArray& ciphertext, const QString& rowId,
                        const std::optional<QByteArray>& keyHandOut) override;

    // The delivery of a direct message as the encryption layer reads it.
    static crypto::Delivery deliveryOf(const InboundMessage& message);

private:
    crypto::ChatCrypto& chat_;
    std::optional<crypto::OwnDevice> own_;
};

}  // namespace kavru::sync
