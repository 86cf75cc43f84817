#pragma once

// Sender keys of group conversations and secret channels: one own key per
// scope that moves forward with every message, handed out to each recipient
// device through a pairwise ciphertext, and the keys held for other senders.

#include "core/crypto/chat_crypto.h"
#include "core/crypto/delivery.h"
#include "core/crypto/ports/crypto_tables.h"
#include "core/crypto/ports/services.h"

#include <QCoroTask>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavru::crypto {

inline constexpr std::size_t kSenderKeyHeaderLength = 58;
// The key id is the 16 bytes that end here (after type, scope, sender and device).
inline constexpr std::size_t kSenderKeyIdEnd = 54;
inline constexpr std::size_t kSenderKeyOverhead = 138;
inline constexpr std::size_t kKeyHandOutLength = 103;
inline constexpr uint32_t kSenderKeyLastNumber = 999;
inline constexpr int64_t kSenderKeyLifetimeMs = 604800000;

struct OwnIds {
    std::string userId;
    uint32_t deviceId = 0;
};

struct SenderKeyLock {
    std::vector<SealTarget> handOutTo;
    Bytes keyHandOut;  // 103 bytes, plain
    Bytes message;     // wire type 12
};

uint8_t scopeKindByte(ScopeKind kind);
// The key id of a sender-key message; refused ("length") when it is too short to hold one.
Bytes senderKeyIdOf(ByteView message);

class SenderKeyCrypto {
public:
    SenderKeyCrypto(CryptoDatabase& db, SignedInDevice& device, ScopeResolver& scopes, ChatCrypto& chat, Clock& clock,
                    SecretSource random = systemSecretSource());

    QCoro::Task<SenderKeyLock> lockForSend(ScopeKind kind, std::string scopeId, Bytes payload,
                                           std::vector<SealTarget> recipients);
    QCoro::Task<std::pair<Bytes, Bytes>> lock(ScopeKind kind, std::string scopeId, Bytes payload, bool renew,
                                              std::vector<SealTarget> handOutTo);
    QCoro::Task<Bytes> open(ScopeDelivery delivery, Bytes message, std::optional<std::string> messageId,
                            std::optional<Bytes> keyHandOut);
    QCoro::Task<void> markMustRenew(std::string scopeId);
    QCoro::Task<void> markMustRenewForDevicesGone(std::string userId, std::vector<uint32_t> activeDevices);
    QCoro::Task<void> addHandedTo(std::string scopeId, Bytes keyId, std::vector<SealTarget> devices);

    // Inside a caller's transaction.
    SenderKeyLock lockForSendIn(CryptoTables& t, const OwnIds& own, ScopeKind kind, const std::string& scopeId,
                                ByteView payload, const std::vector<SealTarget>& recipients);
    std::pair<Bytes, Bytes> lockIn(CryptoTables& t, const OwnIds& own, ScopeKind kind, const std::string& scopeId,
                                   ByteView payload, bool renew, const std::vector<SealTarget>& handOutTo);
    void addHandedToIn(CryptoTables& t, const std::string& scopeId, const Bytes& keyId,
                       const std::vector<SealTarget>& devices);
    // Opens a type-12 message: the checks, then the held key or the one in
    // keyHandOut (empty when none came), then the key's state and the
    // consumed mark. A key neither held nor handed out, and a message number
    // the key has moved past, come back as outcomes and change nothing; every
    // other refusal is thrown. ownDevice is needed when keyHandOut is a first message
    // (see needsOwnDevice); resolvedKind is the scope's kind as the caller
    // resolved it. Reports no device sighting (open does, after its commit).
    SenderKeyOpened openIn(CryptoTables& t, const OwnDevice* ownDevice, const ScopeDelivery& delivery,
                           std::optional<ScopeKind> resolvedKind, ByteView message,
                           const std::optional<std::string>& messageId, ByteView keyHandOut);
    // Whether opening with this hand-out needs the own device's keys.
    static bool needsOwnDevice(ByteView keyHandOut);

    QCoro::Task<OwnIds> ownIds();

private:
    static uint32_t checkMessage(const ScopeDelivery& delivery, ByteView message);
    void startFreshKey(CryptoTables& t, const OwnIds& own, const std::string& scopeId,
                       const std::optional<SenderKeyRow>& previous);
    SenderKeyRow keyFromHandOut(CryptoTables& t, const OwnDevice* ownDevice, const ScopeDelivery& delivery,
                                std::optional<ScopeKind> resolvedKind, ByteView handOut, uint8_t kindByte,
                                ByteView scopeBytes, ByteView keyId, uint32_t number);

    CryptoDatabase& db_;
    SignedInDevice& device_;
    ScopeResolver& scopes_;
    ChatCrypto& chat_;
    Clock& clock_;
    SecretSource random_;
};

}  // namespace kavru::crypto
