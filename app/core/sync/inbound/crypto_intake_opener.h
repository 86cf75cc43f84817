#pragma once

// The intake's opener over the encryption layer: direct ciphertexts (wire
// types 10 and 11) open through ChatCrypto on the intake transaction's own
// connection, so the session update, the consumed mark and the stored row
// commit together; sender-key messages (type 12) open the same way through
// SenderKeyCrypto.
//
// Device sightings: opening inside the intake's transaction bypasses the
// sighting report of ChatCrypto's own door, so the opener notes the sender
// device of every pairwise ciphertext it opens — a direct message, or the
// key hand-out a sender-key message brought (not a sender-key message opened
// with a key already held) — and the processor hands the notes of the
// attempt that committed to sawDevices, which reports each one to the
// device sightings. A sighting that cannot be recorded is logged as
// "device sighting not recorded: " and the error, and ignored.
//
// Which sightings: by default the ones ChatCrypto was made with
// (chat.sightings(), the service registry's NewDeviceWatch), so a
// composition that made ChatCrypto with the watch passes nothing more:
//     CryptoIntakeOpener opener(chat, senderKeys);
// Another target (CryptoDeviceSightings over a NewDeviceWatch, or a
// recorder in tests) is passed as the last argument:
//     CryptoDeviceSightings seen(watch);
//     CryptoIntakeOpener opener(chat, senderKeys, &seen);
// Without either, nothing is reported.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/ports/services.h"
#include "core/crypto/sender_key_crypto.h"
#include "core/sync/inbound/inbound_processor.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kavru::sync {

class CryptoIntakeOpener final : public IntakeOpener {
public:
    // Without sender keys, openSenderKey throws std::logic_error (a wiring
    // fault), so the intake fails and the message stays unacknowledged.
    explicit CryptoIntakeOpener(crypto::ChatCrypto& chat, crypto::DeviceSightings* sightings = nullptr)
        : chat_(chat), sightings_(sightings) {}
    CryptoIntakeOpener(crypto::ChatCrypto& chat, crypto::SenderKeyCrypto& senderKeys,
                       crypto::DeviceSightings* sightings = nullptr)
        : chat_(chat), senderKeys_(&senderKeys), sightings_(sightings) {}

    // Loads the own device's keys when a first message (type 10) or a
    // sender-key message's key hand-out needs them; they wait here for the
    // opening.
    QCoro::Task<void> prepare(const InboundMessage& message) override;
    Bytes openDirect(storage::Conn& c, const InboundMessage& message, OpenedDevices& opened) override;
    // Opens with the held key, or the one in keyHandOut; a missing key or a
    // repeat comes back as the outcome, other refusals as
    // crypto::StrictCheckRefused.
    crypto::SenderKeyOpened openSenderKey(storage::Conn& c, messages::MessageScopeKind kind, const QString& scopeId,
                                          const QString& senderUserId, DeviceId senderDeviceId, int64_t wireType,
                                          const QByteArray& ciphertext, const QString& rowId,
                                          const std::optional<QByteArray>& keyHandOut, OpenedDevices& opened) override;
    // Reports every device to the sightings, one at a time; never throws.
    QCoro::Task<void> sawDevices(OpenedDevices opened) override;

    // The delivery of a direct message as the encryption layer reads it.
    static crypto::Delivery deliveryOf(const InboundMessage& message);

private:
    crypto::DeviceSightings* sightings() { return sightings_ ? sightings_ : chat_.sightings(); }

    crypto::ChatCrypto& chat_;
    crypto::SenderKeyCrypto* senderKeys_ = nullptr;
    crypto::DeviceSightings* sightings_ = nullptr;
    // The own device's keys as last loaded: prepare() (on the loop) swaps in
    // a new immutable snapshot, and each opening (on the database worker)
    // holds the snapshot it read for as long as it runs.
    std::atomic<std::shared_ptr<const crypto::OwnDevice>> own_;
};

}  // namespace kavru::sync
