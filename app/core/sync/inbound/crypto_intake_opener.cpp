#include "core/sync/inbound/crypto_intake_opener.h"

#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/store/sql_crypto_tables.h"

#include <stdexcept>

namespace kavru::sync {
namespace {

crypto::ByteView viewOf(const QByteArray& b) {
    return crypto::ByteView(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}

// Bot seals (type 13) tell no sighting; every other pairwise type opened does.
constexpr int kBotSeal = 13;

}  // namespace

crypto::Delivery CryptoIntakeOpener::deliveryOf(const InboundMessage& m) {
    crypto::Delivery d;
    d.door = crypto::Door::direct;
    d.fromUser = m.senderUserId.toStdString();
    d.fromDevice = m.senderDeviceId;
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
    own_.store(std::make_shared<const crypto::OwnDevice>(std::move(own)));
}

Bytes CryptoIntakeOpener::openDirect(storage::Conn& c, const InboundMessage& m, OpenedDevices& opened) {
    crypto::SqlCryptoTables tables(c);
    const crypto::Delivery delivery = deliveryOf(m);
    const std::shared_ptr<const crypto::OwnDevice> own = own_.load();
    Bytes plain = chat_.decryptToBytesIn(tables, own.get(), delivery, viewOf(m.ciphertext));
    if (delivery.msgType != kBotSeal) opened.push_back(OpenedDevice{m.senderUserId, m.senderDeviceId});
    return plain;
}

crypto::SenderKeyOpened CryptoIntakeOpener::openSenderKey(storage::Conn& c, messages::MessageScopeKind kind,
                                                          const QString& scopeId, const QString& senderUserId,
                                                          DeviceId senderDeviceId, int64_t wireType,
                                                          const QByteArray& ciphertext, const QString& rowId,
                                                          const std::optional<QByteArray>& keyHandOut,
                                                          OpenedDevices& opened) {
    if (!senderKeys_) throw std::logic_error("intake: no sender keys to open a sender-key message with");
    crypto::ScopeDelivery delivery;
    switch (kind) {
    case messages::MessageScopeKind::direct:
        delivery.scopeKind = crypto::ScopeKind::direct;
        break;
    case messages::MessageScopeKind::group:
        delivery.scopeKind = crypto::ScopeKind::group;
        break;
    case messages::MessageScopeKind::secret:
        delivery.scopeKind = crypto::ScopeKind::secret;
        break;
    }
    delivery.scopeId = scopeId.toStdString();
    delivery.fromUser = senderUserId.toStdString();
    delivery.fromDevice = senderDeviceId;
    delivery.msgType = static_cast<int>(wireType);
    // The caller resolved the scope inside this transaction.
    const std::optional<crypto::ScopeKind> resolvedKind = delivery.scopeKind;
    const std::optional<std::string> messageId = rowId.toStdString();
    const crypto::ByteView handOut = keyHandOut ? viewOf(*keyHandOut) : crypto::ByteView();
    crypto::SqlCryptoTables tables(c);
    const std::shared_ptr<const crypto::OwnDevice> own = own_.load();
    crypto::SenderKeyOpened result =
        senderKeys_->openIn(tables, own.get(), delivery, resolvedKind, viewOf(ciphertext), messageId, handOut);
    // The key came from the hand-out: its pairwise ciphertext was opened.
    if (result.fromHandOut && !handOut.empty() && handOut[0] != kBotSeal) {
        opened.push_back(OpenedDevice{senderUserId, senderDeviceId});
    }
    return result;
}

QCoro::Task<void> CryptoIntakeOpener::sawDevices(OpenedDevices opened) {
    crypto::DeviceSightings* target = sightings();
    if (!target) co_return;
    for (const OpenedDevice& device : opened) {
        const std::string userId = device.userId.toStdString();
        try {
            auto task = target->sawDevice(userId, device.deviceId);
            co_await std::move(task);
        } catch (...) {
            log::warning("Intake",
                         QStringLiteral("device sighting not recorded: ") + log::errorText(std::current_exception()));
        }
    }
}

}  // namespace kavru::sync
