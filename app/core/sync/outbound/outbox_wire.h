#pragma once

// The stored wire form of an outbox row: everything needed to send, and to
// send again, one message or change note. Stored as the UTF-8 bytes of one
// JSON object whose member order is fixed.

#include "base/bytes/bytes.h"
#include "base/json/json.h"
#include "core/crypto/delivery.h"
#include "core/model/sender_key_target.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace kavru::sync {

// One sealed copy of a direct message for one device.
struct WireRecipient {
    QString userId;
    DeviceId deviceId = 0;
    QString ciphertext;   // standard Base64
    int64_t msgType = 0;  // 10 or 11
    bool operator==(const WireRecipient&) const = default;
};

struct DirectWire {
    std::vector<WireRecipient> recipients;
    std::optional<Bytes> payload;  // the plaintext that was sealed, kept for re-sealing
    QStringList addressedTo;
    bool change = false;
    bool operator==(const DirectWire&) const = default;
};

struct SenderKeyWire {
    bool secret = false;
    QString ciphertext;  // Base64 of the type-12 ciphertext
    QString keyHandOut;  // Base64 of the hand-out, kept for re-addressing
    std::vector<SenderKeyTarget> targets;
    bool change = false;
    bool operator==(const SenderKeyWire&) const = default;
};

using StoredWire = std::variant<DirectWire, SenderKeyWire>;

// A stored wire that cannot be read back ("outbox payload", "outbox recipients", ...).
class OutboxWireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Bytes encodeStoredWire(const StoredWire& wire);
StoredWire decodeStoredWire(std::span<const uint8_t> bytes);  // throws OutboxWireError
bool isChangeWire(const StoredWire& wire);

// `recipient_ids`: every target's user id in order for a direct send
// (repeats kept), each distinct user id in first-appearance order otherwise.
QStringList directRecipientIds(const std::vector<WireRecipient>& recipients);
QStringList distinctUserIds(const std::vector<SenderKeyTarget>& targets);
QStringList distinctUserIds(const std::vector<DeviceAddress>& targets);
QString recipientIdsJson(const QStringList& ids);

// The sealed copies of a direct send as the wire lists them, in order.
std::vector<WireRecipient> wireRecipientsOf(const std::vector<crypto::SealedFor>& sealed);

}  // namespace kavru::sync
