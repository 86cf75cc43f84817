#pragma once

// What the encryption layer needs of the local database: the key tables of
// the storage area, read and written inside one transaction. The closure of a
// transaction runs synchronously on the database worker; an adapter over
// AppDatabase implements these with its raw SQL on the transaction's
// connection (the caller's own writes, such as outbox rows, use the same
// connection through the adapter).

#include "base/bytes/bytes.h"
#include "core/crypto/ratchet_session.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavru::crypto {

inline constexpr const char* kClassic = "classic";
inline constexpr const char* kPostQuantum = "post_quantum";

struct PrekeyRow {
    std::string kind;  // "classic" or "post_quantum"
    uint32_t id = 0;
    Bytes publicKey;         // encoded
    SecureBytes privateKey;  // 32-byte X25519 key or 64-byte ML-KEM seed
    std::optional<Bytes> signature;
    bool accepted = false;              // weekly rows only
    std::optional<int64_t> replacedAt;  // weekly rows only

    PrekeyRow clone() const {
        return PrekeyRow{kind, id, publicKey, privateKey.clone(), signature, accepted, replacedAt};
    }
};

struct PinRow {
    Bytes signingKey;    // encoded
    Bytes agreementKey;  // encoded
};

struct SkippedSenderKey {
    uint32_t number = 0;
    SecureBytes messageKey;
};

struct SenderKeyRow {
    std::string scopeId;
    std::string senderUserId;
    uint32_t senderDeviceId = 0;
    Bytes keyId;  // 16 bytes
    SecureBytes chainKey;
    uint32_t messageNumber = 0;                    // the next number
    Bytes signingPublicKey;                        // encoded Ed25519
    std::optional<SecureBytes> signingPrivateKey;  // own keys only
    int64_t createdAt = 0;
    bool mustRenew = false;
    std::optional<int64_t> replacedAt;
    std::vector<SkippedSenderKey> skipped;  // held keys, insertion order

    SenderKeyRow clone() const {
        SenderKeyRow r{scopeId,          senderUserId, senderDeviceId, keyId,     chainKey.clone(), messageNumber,
                       signingPublicKey, std::nullopt, createdAt,      mustRenew, replacedAt,       {}};
        if (signingPrivateKey) r.signingPrivateKey = signingPrivateKey->clone();
        for (const auto& s : skipped) r.skipped.push_back({s.number, s.messageKey.clone()});
        return r;
    }
};

struct DeviceRef {
    std::string userId;
    uint32_t deviceId = 0;
    bool operator==(const DeviceRef&) const = default;
};

class CryptoTables {
public:
    virtual ~CryptoTables() = default;

    // --- own prekeys ------------------------------------------------------------
    // A new identity: every prekey, pairwise session with its kept keys,
    // hand-out record and own sender key goes.
    virtual void deleteForNewIdentity() = 0;
    virtual void deleteAllPrekeys() = 0;
    virtual void insertWeeklyPrekey(const PrekeyRow& row) = 0;
    // First row of the kind with accepted = 0 and no replaced_at.
    virtual std::optional<PrekeyRow> pendingWeeklyPrekey(const std::string& kind) = 0;
    // First row of the kind with accepted = 1 and no replaced_at.
    virtual std::optional<PrekeyRow> currentWeeklyPrekey(const std::string& kind) = 0;
    virtual std::optional<PrekeyRow> weeklyPrekey(const std::string& kind, uint32_t id) = 0;
    // replaced_at = now on accepted current rows of another id, then accepted = 1 on the id's rows.
    virtual void acceptWeeklyPair(uint32_t id, int64_t nowMs) = 0;
    virtual void insertOneTimePrekeys(const std::vector<PrekeyRow>& rows) = 0;
    virtual std::optional<PrekeyRow> oneTimePrekey(const std::string& kind, uint32_t id) = 0;
    virtual void deleteOneTimePrekey(const std::string& kind, uint32_t id) = 0;
    // The highest id stored: of any weekly row, of one kind's one-time rows.
    virtual std::optional<uint32_t> highestWeeklyPrekeyId() = 0;
    virtual std::optional<uint32_t> highestOneTimePrekeyId(const std::string& kind) = 0;

    // --- pairwise sessions ----------------------------------------------------------
    // Ordered active first, then last_used_at newest first, then newest row first;
    // each with its kept keys in insertion order and stored = true.
    virtual std::vector<RatchetSession> loadSessions(const std::string& userId, uint32_t deviceId, bool activeOnly,
                                                     const std::optional<Bytes>& baseKey) = 0;
    virtual void deactivateSessions(const std::string& userId, uint32_t deviceId) = 0;
    virtual void insertSession(const RatchetSession& session, bool active, int64_t nowMs) = 0;
    virtual void updateSession(const RatchetSession& session, int64_t nowMs) = 0;
    virtual void deleteKeptKeys(const RatchetSession& session, const std::vector<KeptKeyRef>& keys) = 0;
    virtual void insertKeptKeys(const RatchetSession& session, const std::vector<KeptKeyRef>& keys, int64_t nowMs) = 0;
    // Deletes the retired sessions (and their kept keys) beyond the keep newest.
    virtual void deleteRetiredBeyond(const std::string& userId, uint32_t deviceId, std::size_t keep) = 0;
    // Active sessions of the user: their device ids.
    virtual std::vector<uint32_t> activeSessionDevices(const std::string& userId) = 0;
    virtual void retireSession(const std::string& userId, uint32_t deviceId, int64_t nowMs) = 0;

    virtual bool firstMessageOpened(const Bytes& ephemeralKey) = 0;
    virtual void recordFirstMessageOpened(const Bytes& ephemeralKey, uint32_t weeklyPrekeyId, int64_t nowMs) = 0;
    virtual bool botSealOpened(const Bytes& ephemeralKey) = 0;
    virtual void recordBotSealOpened(const Bytes& ephemeralKey, int64_t nowMs, uint32_t weeklyPrekeyId) = 0;
    virtual bool messageConsumed(const std::string& messageId) = 0;
    virtual void markMessageConsumed(const std::string& messageId, int64_t nowMs) = 0;

    // --- key pins ----------------------------------------------------------------------
    virtual std::optional<PinRow> pin(const std::string& kind, const std::string& userId, uint32_t deviceId) = 0;
    virtual void pinIfAbsent(const std::string& kind, const std::string& userId, uint32_t deviceId,
                             const PinRow& pin) = 0;

    // --- sender keys --------------------------------------------------------------------
    // The scope's row that has a signing private key.
    virtual std::optional<SenderKeyRow> ownSenderKey(const std::string& scopeId) = 0;
    virtual std::vector<DeviceRef> handedTo(const std::string& scopeId, const Bytes& keyId) = 0;
    virtual void addHandedTo(const std::string& scopeId, const Bytes& keyId, const std::vector<DeviceRef>& devices) = 0;
    // Deletes the key's row and its hand-out records.
    virtual void deleteOwnSenderKey(const std::string& scopeId, const Bytes& keyId) = 0;
    virtual void insertSenderKey(const SenderKeyRow& row) = 0;
    virtual void updateOwnSenderKey(const std::string& scopeId, const Bytes& keyId, const SecureBytes& chainKey,
                                    uint32_t messageNumber) = 0;
    virtual void setMustRenew(const std::string& scopeId) = 0;
    // (scope, device) pairs to which a current own key was handed, for one user.
    virtual std::vector<std::pair<std::string, uint32_t>> ownKeysHandedToUser(const std::string& userId) = 0;
    // A held key (no signing private key), replaced or not, with its skipped keys.
    virtual std::optional<SenderKeyRow> heldSenderKey(const std::string& scopeId, const std::string& userId,
                                                      uint32_t deviceId, const Bytes& keyId) = 0;
    virtual void replaceCurrentHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                       int64_t nowMs) = 0;
    virtual void updateHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                               const Bytes& keyId, const SecureBytes& chainKey, uint32_t nextNumber) = 0;
    virtual void deleteSkippedSenderKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                        const Bytes& keyId, uint32_t number) = 0;
    virtual void insertSkippedSenderKeys(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                         const Bytes& keyId, const std::vector<SkippedSenderKey>& keys,
                                         int64_t nowMs) = 0;
};

// The database itself: a rerunnable transaction (reruns the whole closure
// while SQLite reports busy, up to 5 attempts; joins an open transaction).
class CryptoDatabase {
public:
    virtual ~CryptoDatabase() = default;
    virtual QCoro::Task<void> rerunnable(std::function<void(CryptoTables&)> work) = 0;
    // As `rerunnable`, sharing one commit with the grouped transactions
    // submitted next to it, each inside a savepoint of its own (a failure
    // rolls back only its own work); it ends after the group's commit.
    virtual QCoro::Task<void> grouped(std::function<void(CryptoTables&)> work) { return rerunnable(std::move(work)); }
};

// Runs work in a rerunnable transaction and gives its result.
template <class T>
QCoro::Task<T> inTransaction(CryptoDatabase& db, std::function<T(CryptoTables&)> work) {
    std::optional<T> result;
    co_await db.rerunnable([&](CryptoTables& t) {
        result.reset();
        result.emplace(work(t));
    });
    co_return std::move(*result);
}

}  // namespace kavru::crypto
