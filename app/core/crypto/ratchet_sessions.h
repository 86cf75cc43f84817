#pragma once

// The store and engine of this device's pairwise sessions: starts sessions
// from key bundles, opens inbound first messages, ratchet messages and bot
// seals, and seals on the active session of a peer device. Every operation
// works on copies of the loaded sessions inside one rerunnable transaction
// and writes them back only when it succeeded.

#include "core/crypto/delivery.h"
#include "core/crypto/device_key_manager.h"
#include "core/crypto/key_bundle.h"
#include "core/crypto/ports/crypto_tables.h"
#include "core/crypto/ratchet_session.h"
#include "core/crypto/wire_formats.h"

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace kavru::crypto {

inline constexpr std::size_t kRetiredSessionsKept = 5;

class RatchetSessions {
public:
    RatchetSessions(CryptoDatabase& db, DeviceKeyManager& keys, Clock& clock,
                    SecretSource random = systemSecretSource());

    // Opens one inbound pairwise ciphertext; the plaintext comes without its
    // payload-kind byte (a bot seal gives the 32-byte seed).
    QCoro::Task<Bytes> open(Delivery delivery, Bytes bytes);
    QCoro::Task<void> startTo(std::string userId, uint32_t deviceId, KeyBundle bundle);
    QCoro::Task<std::optional<Bytes>> seal(std::string userId, uint32_t deviceId, PayloadKind kind, Bytes payload);
    QCoro::Task<std::optional<RatchetSession>> find(std::string userId, uint32_t deviceId, Bytes baseKey);
    QCoro::Task<void> retireDevicesNotIn(std::string userId, std::vector<uint32_t> activeDevices);

    // The same inside a caller's transaction. `own` is needed for first
    // messages, bot seals and starting sessions (read before the transaction).
    Bytes openIn(CryptoTables& t, const OwnDevice* own, const Delivery& delivery, ByteView bytes);
    void startToIn(CryptoTables& t, const OwnDevice& own, const std::string& userId, uint32_t deviceId,
                   const KeyBundle& bundle);
    std::optional<Bytes> sealIn(CryptoTables& t, const std::string& userId, uint32_t deviceId, PayloadKind kind,
                                ByteView payload);
    void retireDevicesNotInIn(CryptoTables& t, const std::string& userId, const std::vector<uint32_t>& activeDevices);

    // Whether opening this delivery needs the own identity.
    static bool needsOwnDevice(const Delivery& delivery, ByteView bytes);
    static void checkDoor(const Delivery& delivery, ByteView bytes);

    DeviceKeyManager& keys() { return keys_; }
    const KeyPins& devicePins() const { return devicePins_; }
    const KeyPins& botPins() const { return botPins_; }

private:
    Bytes openRatchet(CryptoTables& t, const Delivery& delivery, ByteView bytes);
    Bytes openFirstMessage(CryptoTables& t, const OwnDevice& own, const Delivery& delivery, ByteView bytes,
                           const FirstMessage& message);
    Bytes openBotSeal(CryptoTables& t, const OwnDevice& own, const Delivery& delivery, const BotSeal& seal);
    Bytes openOn(CryptoTables& t, const RatchetSession& loaded, const Delivery& delivery, ByteView bytes,
                 const RatchetHeader& header);
    Bytes opened(CryptoTables& t, const RatchetSession& loaded, RatchetSession& copy, Bytes plaintext, Door door);
    void refuseConsumed(CryptoTables& t, const Delivery& delivery);
    void start(CryptoTables& t, const RatchetSession& session);
    void save(CryptoTables& t, const RatchetSession& copy, const RatchetSession& loaded);

    CryptoDatabase& db_;
    DeviceKeyManager& keys_;
    Clock& clock_;
    SecretSource random_;
    KeyPins devicePins_{"device"};
    KeyPins botPins_{"bot"};
};

}  // namespace kavru::crypto
