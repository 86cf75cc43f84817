#pragma once

// This device's identity keys and prekeys: made, stored, published and used
// in the handshakes that start sessions (as starter and as receiver) and in
// the opening of bot seals.

#include "base/bytes/bytes.h"
#include "core/crypto/key_bundle.h"
#include "core/crypto/ports/crypto_tables.h"
#include "core/crypto/ports/services.h"
#include "core/crypto/ratchet_session.h"
#include "core/crypto/wire_formats.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/serial_chain.h"
#include "base/time/clock.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavru {
class KeyApi;
}  // namespace kavru

namespace kavru::crypto {

namespace keychain {
inline constexpr const char* kSigningKey = "identity_signing_key_b64";
inline constexpr const char* kAgreementKey = "identity_agreement_key_b64";
inline constexpr const char* kNextWeeklyId = "next_weekly_prekey_id";
inline constexpr const char* kNextOneTimeId = "next_one_time_prekey_id";
inline constexpr const char* kNextPqOneTimeId = "next_pq_one_time_prekey_id";
inline constexpr const char* kWeeklyCreatedMs = "weekly_prekey_created_ms";
inline constexpr const char* kPushKeyPrivate = "push_key_private_b64";
inline constexpr const char* kPushKeyPublic = "push_key_public_b64";
}  // namespace keychain

inline constexpr int64_t kWeeklyPrekeyLifetimeMs = 604800000;

struct NoIdentityKey : std::runtime_error {
    NoIdentityKey() : std::runtime_error("NoIdentityKey") {}
};

// The private identity of this device, read afresh from the keychain.
struct OwnIdentity {
    SecureBytes signingSeed;       // Ed25519 seed
    SecureBytes agreementPrivate;  // X25519 private key
    IdentityKey publicKey;

    static OwnIdentity fromKeys(SecureBytes signingSeed, SecureBytes agreementPrivate);
};

// The identity plus who this device is: what a handshake needs.
struct OwnDevice {
    OwnIdentity identity;
    std::string userId;
    uint32_t deviceId = 0;
};

struct SentHandshake {
    Bytes associatedData;
    FirstMessage firstMessage;
    Bytes peerWeeklyPrekey;  // encoded
    SecureBytes sharedSecret;
};

struct ReceivedHandshake {
    Bytes associatedData;
    SecureBytes sharedSecret;
    SecureBytes weeklyPrekeyPrivateKey;
};

class DeviceKeyManager {
public:
    DeviceKeyManager(CryptoDatabase& db, SecretsStore& secrets, SignedInDevice& device, Clock& clock,
                     SecretSource random = systemSecretSource());

    QCoro::Task<IdentityKey> makeIdentity();
    QCoro::Task<IdentityKey> identity();
    QCoro::Task<void> erase();
    QCoro::Task<std::optional<WeeklyPrekeys>> weeklyPrekeysToPublish();
    QCoro::Task<void> weeklyPrekeysAccepted(WeeklyPrekeys pair);
    QCoro::Task<std::vector<Prekey>> makeOneTimePrekeys();
    QCoro::Task<std::vector<Prekey>> makePqOneTimePrekeys();

    QCoro::Task<OwnIdentity> ownIdentity();
    // Identity and ids; a state error "this device is not signed in" without ids.
    QCoro::Task<OwnDevice> ownDevice();

    // Inside a transaction.
    static void deleteOneTimePrekeys(CryptoTables& tables, const FirstMessage& message);
    SentHandshake sendHandshake(const OwnDevice& own, const std::string& peerUserId, uint32_t peerDeviceId,
                                const KeyBundle& bundle) const;
    static ReceivedHandshake receiveHandshake(CryptoTables& tables, const OwnDevice& own,
                                              const std::string& senderUserId, uint32_t senderDeviceId,
                                              const FirstMessage& message);
    struct BotSealSecret {
        Bytes associatedData;
        SecureBytes sharedSecret;
    };
    static BotSealSecret receiveBotSeal(CryptoTables& tables, const OwnDevice& own, const std::string& botUserId,
                                        uint32_t botDeviceId, const BotSeal& seal);

    const SecretSource& random() const { return random_; }
    int64_t now() const { return clock_.nowMs(); }

private:
    // The operations that run one at a time, in the order asked for.
    QCoro::Task<IdentityKey> makeIdentityInTurn();
    QCoro::Task<void> eraseInTurn();
    QCoro::Task<std::optional<WeeklyPrekeys>> weeklyPrekeysToPublishInTurn();
    QCoro::Task<uint32_t> takeIds(const char* counterKey, uint32_t n);
    QCoro::Task<uint64_t> afterHighestStored(const char* counterKey);
    QCoro::Task<std::vector<Prekey>> makeOneTime(bool postQuantum);

    SerialChain chain_;

    CryptoDatabase& db_;
    SecretsStore& secrets_;
    SignedInDevice& device_;
    Clock& clock_;
    SecretSource random_;
    // Every wait is on behalf of this: a manager destroyed meanwhile ends the
    // waiting operation there (OwnerGone), so nothing after touches it.
    Lifetime lifetime_;
};

// Handshake pieces shared with the bot-seal sealer of the tests and tools.
namespace handshake {
SecureBytes sharedSecret(std::string_view label, const std::vector<const SecureBytes*>& agreements,
                         const SecureBytes& kemSecret);
Bytes associatedData(const IdentityKey& starter, const IdentityKey& receiver, ByteView receiverPqPrekey,
                     const std::string& starterUserId, uint32_t starterDeviceId, const std::string& receiverUserId,
                     uint32_t receiverDeviceId);
}  // namespace handshake

// Publishes prekeys when the service runs low or the weekly pair is due.
class PreKeyTopUp {
public:
    PreKeyTopUp(KeyApi& api, DeviceKeyManager& keys) : api_(api), keys_(keys) {}
    // True when something was published; never raises. A caller arriving
    // while one runs gets false when that one ends.
    QCoro::Task<bool> topUpIfNeeded();

private:
    QCoro::Task<bool> run();
    KeyApi& api_;
    DeviceKeyManager& keys_;
    std::optional<Completer<void>> inFlight_;
    Lifetime lifetime_;
};

}  // namespace kavru::crypto
