#pragma once

// The outbox's sender keys and sealing over the encryption layer: renewal
// marks and device-list forgetting pass to SenderKeyManager, and a send the
// service refused with "device_set_mismatch" is sealed again for the devices
// it named.
//
// Re-addressing stores the outbox row and puts the message back to sending
// (0) in the same transaction as the seal, so the ratchet state, the key
// hand-out records and the row commit together or not at all. It does not
// send: the outbox sends the row again by id, and on a failure deletes the
// row and fails the message.
//
// A direct send is sealed again from its kept payload for every current
// device of its one peer (and the own account's other devices). A group or
// secret-channel send keeps its locked message; only its targets change: the
// key hand-out is sealed for the named devices that lacked it.

#include "core/messages/message_scope.h"
#include "core/sync/outbound/outbox_manager.h"

#include <QCoroTask>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::crypto {
class ChatCrypto;
class SenderKeyManager;
}  // namespace kavru::crypto

namespace kavru::sync {

class CryptoOutboxKeys final : public OutboxKeys {
public:
    // db: the local database (scope resolution; the crypto tables and the
    // outbox live in it and share the sealing transaction). chat and
    // senderKeys: the encryption layer's services built over the same
    // database. All three must outlive this object.
    CryptoOutboxKeys(storage::AppDatabase& db, crypto::ChatCrypto& chat, crypto::SenderKeyManager& senderKeys);

    QCoro::Task<void> mustRenew(QString scopeId) override;
    void forgetDevicesOf(const QString& userId) override;
    // mismatch: the "device_set_mismatch" payload ("users" with "user_id" and
    // "active_device_ids" per user). Throws when the send cannot be sealed
    // again; nothing is written then.
    QCoro::Task<void> reAddress(OutboxRow row, StoredWire wire, Json mismatch) override;

private:
    QCoro::Task<void> reAddressDirect(OutboxRow row, DirectWire wire);
    QCoro::Task<void> reAddressSenderKey(OutboxRow row, SenderKeyWire wire, Json mismatch);

    crypto::ChatCrypto& chat_;
    crypto::SenderKeyManager& senderKeys_;
    messages::MessageScopeResolver scopes_;
};

}  // namespace kavru::sync
