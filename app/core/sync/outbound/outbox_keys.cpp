#include "core/sync/outbound/outbox_keys.h"

#include "base/bytes/encoding.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/sender_key_manager.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/crypto_tables_connection.h"
#include "core/messages/message_status.h"
#include "core/model/device_address.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kavru::sync {
namespace {

using NamedDevices = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

Bytes decodedBase64(const QString& text, const char* what) {
    auto bytes = fromBase64(text.toStdString());
    if (!bytes) throw OutboxWireError(std::string("outbox ") + what + " is not base64");
    return std::move(*bytes);
}

// A device id the service named: a number, truncated to an integer, that
// fits a device number. Anything else is refused rather than wrapped onto
// another device.
uint32_t namedDeviceNumber(const Json& v) {
    if (!v.is_number()) throw std::invalid_argument("device_set_mismatch: a device id is not a number");
    const std::optional<int64_t> number = countOf(v);
    const std::optional<DeviceId> id = number ? deviceIdFrom(*number) : std::nullopt;
    if (!id) throw std::invalid_argument("device_set_mismatch: device id out of range");
    return *id;
}

// The devices the service named, per user, in the order of "users"; an entry
// that is not an object with a string "user_id" is skipped; a user named
// twice keeps the later list at its first place.
NamedDevices namedDevicesOf(const Json& mismatch) {
    NamedDevices out;
    const auto users = mismatch.find("users");
    if (users == mismatch.end() || !users->is_array()) return out;
    for (const Json& entry : *users) {
        if (!entry.is_object()) continue;
        const auto uid = entry.find("user_id");
        if (uid == entry.end() || !uid->is_string()) continue;
        std::vector<uint32_t> devices;
        const auto ids = entry.find("active_device_ids");
        if (ids != entry.end() && !ids->is_null()) {
            if (!ids->is_array()) throw std::invalid_argument("device_set_mismatch: active_device_ids is not a list");
            for (const Json& id : *ids) devices.push_back(namedDeviceNumber(id));
        }
        const std::string user = uid->get<std::string>();
        bool replaced = false;
        for (auto& named : out) {
            if (named.first == user) {
                named.second = devices;
                replaced = true;
            }
        }
        if (!replaced) out.emplace_back(user, std::move(devices));
    }
    return out;
}

// Inside the sealing transaction: the row again (insert or update by id; an
// update keeps its retry count and queue time) and the message back to sending.
void storeAgain(storage::Conn& c, const OutboxRow& row, const StoredWire& wire, const QStringList& recipientIds) {
    storage::q::enqueueOutbox(c, storage::OutboxCompanion::insert(row.id, row.conversationId, encodeStoredWire(wire),
                                                                  recipientIdsJson(recipientIds)));
    storage::q::setMessageDeliveryStatus(c, row.id, messages::MessageStatus::sending);
}

}  // namespace

CryptoOutboxKeys::CryptoOutboxKeys(storage::AppDatabase& db, crypto::ChatCrypto& chat,
                                   crypto::SenderKeyManager& senderKeys)
    : chat_(chat), senderKeys_(senderKeys), scopes_(db) {}

QCoro::Task<void> CryptoOutboxKeys::mustRenew(QString scopeId) {
    auto task = senderKeys_.mustRenew(scopeId.toStdString());
    co_await std::move(task);
}

void CryptoOutboxKeys::forgetDevicesOf(const QString& userId) {
    senderKeys_.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> CryptoOutboxKeys::reAddress(OutboxRow row, StoredWire wire, Json mismatch) {
    if (auto* direct = std::get_if<DirectWire>(&wire)) {
        auto task = reAddressDirect(std::move(row), std::move(*direct));
        co_await std::move(task);
    } else {
        auto task = reAddressSenderKey(std::move(row), std::move(std::get<SenderKeyWire>(wire)), std::move(mismatch));
        co_await std::move(task);
    }
}

QCoro::Task<void> CryptoOutboxKeys::reAddressDirect(OutboxRow row, DirectWire wire) {
    if (!wire.payload || wire.addressedTo.isEmpty()) throw std::runtime_error("nothing kept to seal again");
    if (wire.addressedTo.size() > 1) throw std::runtime_error("a direct send is addressed to one peer");
    auto targetsTask = senderKeys_.buildDirectSendTargets(wire.addressedTo.front().toStdString());
    const std::vector<DeviceAddress> targets = co_await std::move(targetsTask);

    auto kept = std::make_shared<const std::pair<OutboxRow, DirectWire>>(std::move(row), std::move(wire));
    // Runs on the database worker inside the sealing transaction, possibly
    // more than once: database effects only.
    std::function<int(crypto::CryptoTables&, std::vector<crypto::SealedFor>)> then =
        [kept](crypto::CryptoTables& tables, std::vector<crypto::SealedFor> sealed) {
            DirectWire again;
            again.recipients = wireRecipientsOf(sealed);
            again.payload = kept->second.payload;
            again.addressedTo = kept->second.addressedTo;
            again.change = kept->second.change;
            const QStringList ids = directRecipientIds(again.recipients);
            storeAgain(connectionOf(tables), kept->first, again, ids);
            return 0;
        };
    auto sealTask = chat_.seal<int>(crypto::sealTargetsOf(targets), crypto::PayloadKind::directMessage,
                                    *kept->second.payload, std::move(then));
    co_await std::move(sealTask);
}

QCoro::Task<void> CryptoOutboxKeys::reAddressSenderKey(OutboxRow row, SenderKeyWire wire, Json mismatch) {
    NamedDevices named = namedDevicesOf(mismatch);
    Bytes handOut = decodedBase64(wire.keyHandOut, "key hand-out");
    Bytes message = decodedBase64(wire.ciphertext, "ciphertext");
    std::vector<SenderKeyTarget> current = wire.targets;

    auto scopeTask = scopes_.resolve(row.conversationId);
    const std::optional<messages::MessageScope> scope = co_await std::move(scopeTask);
    std::vector<std::string> members;
    if (scope) {
        for (const QString& id : scope->memberIds) members.push_back(id.toStdString());
    }

    const std::string scopeId = row.conversationId.toStdString();
    auto kept = std::make_shared<const std::pair<OutboxRow, SenderKeyWire>>(std::move(row), std::move(wire));
    // Runs on the database worker inside the sealing transaction, possibly
    // more than once: database effects only.
    std::function<int(crypto::CryptoTables&, const std::vector<SenderKeyTarget>&)> then =
        [kept](crypto::CryptoTables& tables, const std::vector<SenderKeyTarget>& targets) {
            SenderKeyWire again = kept->second;
            again.targets = targets;
            const QStringList ids = distinctUserIds(again.targets);
            storeAgain(connectionOf(tables), kept->first, again, ids);
            return 0;
        };
    auto task = senderKeys_.reAddress<int>(std::move(handOut), std::move(members), std::move(message), std::move(named),
                                           scopeId, std::move(current), std::move(then));
    co_await std::move(task);
}

}  // namespace kavru::sync
