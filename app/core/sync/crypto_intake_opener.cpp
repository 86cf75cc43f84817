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
    const bool handOutNeeds = m.keyHandOut && crypto::SenderKeyCrypto::needsOwnDevice(viewOf(*m.keyHandOut));
    if (!crypto::RatchetSessions::needsOwnDevice(deliveryOf(m), viewOf(m.ciphertext)) && !handOutNeeds) co_return;
    auto task = chat_.sessions().keys().ownDevice();
    crypto::OwnDevice own = co_await std::move(task);
    own_.emplace(std::move(own));
}

Bytes CryptoIntakeOpener::openDirect(storage::Conn& c, const InboundMessage& m) {
    crypto::SqlCryptoTables tables(c);
    return chat_.decryptToBytesIn(tables, own_ ? &*own_ : nullptr, deliveryOf(m), viewOf(m.ciphertext));
}

Bytes CryptoIntakeOpener::openSenderKey(storage::Conn& c, MessageScopeKind kind, const QString& scopeId,
                                        const QString& senderUserId, int64_t senderDeviceId, int64_t wireType,
                                        const QByteArray& ciphertext, const QString& rowId,
                                        const std::optional<QByteArray>& keyHandOut) {
    if (!senderKeys_) throw std::logic_error("intake: no sender keys to open a sender-key message with");
    crypto::ScopeDelivery delivery;
    switch (kind) {
    case MessageScopeKind::direct: delivery.scopeKind = crypto::ScopeKind::direct; break;
    case MessageScopeKind::group: delivery.scopeKind = crypto::ScopeKind::group; break;
    case MessageScopeKind::secret: delivery.scopeKind = crypto::ScopeKind::secret; break;
    }
    delivery.scopeId = scopeId.toStdString();
    delivery.fromUser = senderUserId.toStdString();
    delivery.fromDevice = static_cast<uint32_t>(senderDeviceId);
    delivery.msgType = static_cast<int>(wireType);
    // The caller resolved the scope inside this transaction.
    const std::optional<crypto::ScopeKind> resolvedKind = delivery.scopeKind;
    const std::optional<std::string> messageId = rowId.toStdString();
    const crypto::ByteView handOut = keyHandOut ? viewOf(*keyHandOut) : crypto::ByteView();
    crypto::SqlCryptoTables tables(c);
    crypto::SenderKeyOpened opened = senderKeys_->openIn(tables, own_ ? &*own_ : nullptr, delivery, resolvedKind,
                                                         viewOf(ciphertext), messageId, handOut);
    return std::move(opened.payload);
}

}  // namespace kavru::sync
