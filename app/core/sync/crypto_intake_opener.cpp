#include "core/sync/crypto_intake_opener.h"

#include "core/crypto/store/sql_crypto_tables.h"

#include <stdexcept>

namespace kavru::sync {
namespace {

crypto::ByteView viewOf(const QByteArray& b) {
    return crypto::ByteView(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}

}  // namespace

crypto::Delivery CryptoIntakeOpener::deliveryOf(const InboundMessage& m) {
    crypto::Delivery d;
    d.door = crypto::Door::direct;
    d.fromUser = m.senderUserId.toStdString();
    d.fromDevice = static_cast<uint32_t>(m.senderDeviceId);
    d.msgType = static_cast<int>(m.wireType);
    d.messageId = m.messageId.toStdString();
    return d;
}

QCoro::Task<void> CryptoIntakeOpener::prepare(const InboundMessage& m) {
    // Read again for every first message (a new identity replaces the keys);
    // overwritten, never cleared, so an intake running alongside keeps them.
    if (!crypto::RatchetSessions::needsOwnDevice(deliveryOf(m), viewOf(m.ciphertext))) co_return;
    auto task = chat_.sessions().keys().ownDevice();
    crypto::OwnDevice own = co_await std::move(task);
    own_.emplace(std::move(own));
}

Bytes CryptoIntakeOpener::openDirect(storage::Conn& c, const InboundMessage& m) {
    crypto::SqlCryptoTables tables(c);
    return chat_.decryptToBytesIn(tables, own_ ? &*own_ : nullptr, deliveryOf(m), viewOf(m.ciphertext));
}

Bytes CryptoIntakeOpener::openSenderKey(storage::Conn&, MessageScopeKind, const QString&, const QString&, int64_t, int64_t,
                                        const QByteArray&, const QString&, const std::optional<QByteArray>&) {
    throw std::logic_error("intake: sender-key opening inside the intake transaction is not wired");
}

}  // namespace kavru::sync
