#pragma once

// The intake's opener over the encryption layer: direct ciphertexts (wire
// types 10 and 11) open through ChatCrypto on the intake transaction's own
// connection, so the session update, the consumed mark and the stored row
// commit together; sender-key messages (type 12) open the same way through
// SenderKeyCrypto.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/sync/inbound_processor.h"

#include <optional>

namespace kavru::sync {

class CryptoIntakeOpener final : public IntakeOpener {
public:
    // Without sender keys, openSenderKey throws std::logic_error (a wiring
    // fault), so the intake fails and the message stays unacknowledged.
    explicit CryptoIntakeOpener(crypto::ChatCrypto& chat) : chat_(chat) {}
    CryptoIntakeOpener(crypto::ChatCrypto& chat, crypto::SenderKeyCrypto& senderKeys)
        : chat_(chat), senderKeys_(&senderKeys) {}

    // Loads the own device's keys when a first message (type 10) or a
    // sender-key message's key hand-out needs them; they wait here for the
    // opening.
    QCoro::Task<void> prepare(const InboundMessage& message) override;
    Bytes openDirect(storage::Conn& c, const InboundMessage& message) override;
    // Opens with the held key, or the one in keyHandOut; refusals come as
    // crypto::StrictCheckRefused ("no-key", "repeat", ...).
    Bytes openSenderKey(storage::Conn& c, MessageScopeKind kind, const QString& scopeId, const QString& senderUserId,
                        int64_t senderDeviceId, int64_t wireType, const QByteArray& ciphertext, const QString& rowId,
                        const std::optional<QByteArray>& keyHandOut) override;

    // The delivery of a direct message as the encryption layer reads it.
    static crypto::Delivery deliveryOf(const InboundMessage& message);

private:
    crypto::ChatCrypto& chat_;
    crypto::SenderKeyCrypto* senderKeys_ = nullptr;
    std::optional<crypto::OwnDevice> own_;
};

}  // namespace kavru::sync
