/*
 * Declares the SQL side of the crypto storage ports. A caller gives AppDatabaseCrypto a function;
 * inside a database transaction that function receives a SqlCryptoTables built on the
 * transaction's connection, and calls its methods directly and in sequence. Neither class caches
 * rows, so what one call writes is what the next one reads, and related changes belong in the same
 * function to succeed or fail together.
 */
#pragma once

// The key tables of the encryption layer over the local database: the SQL
// behind CryptoTables on one transaction's connection, and CryptoDatabase
// over AppDatabase's rerunnable transaction.

#include "core/crypto/ports/crypto_tables.h"
#include "core/storage/app_database.h"
#include "core/storage/sql.h"

namespace kavru::crypto {

// Holds nothing but a reference to the connection and starts or commits no transaction itself.
// Code that already has a connection can create one on the spot for a few calls.
class SqlCryptoTables final : public CryptoTables {
public:
    // The connection is borrowed and must outlive this object.
    explicit SqlCryptoTables(storage::Conn& conn) : c_(conn) {}

    // The connection, for the caller's own writes in the same transaction.
    storage::Conn& connection() { return c_; }

    void deleteForNewIdentity() override;
    void deleteAllPrekeys() override;
    void insertWeeklyPrekey(const PrekeyRow& row) override;
    // Weekly prekeys go from pending to current to replaced. The first two states have their own
    // lookup, and weeklyPrekey finds a key in any state by id.
    std::optional<PrekeyRow> pendingWeeklyPrekey(const std::string& kind) override;
    std::optional<PrekeyRow> currentWeeklyPrekey(const std::string& kind) override;
    std::optional<PrekeyRow> weeklyPrekey(const std::string& kind, uint32_t id) override;
    void acceptWeeklyPair(uint32_t id, int64_t nowMs) override;
    void insertOneTimePrekeys(const std::vector<PrekeyRow>& rows) override;
    std::optional<PrekeyRow> oneTimePrekey(const std::string& kind, uint32_t id) override;
    std::optional<uint32_t> highestWeeklyPrekeyId() override;
    std::optional<uint32_t> highestOneTimePrekeyId(const std::string& kind) override;
    void deleteOneTimePrekey(const std::string& kind, uint32_t id) override;

    // An empty baseKey means no filter on it, and activeOnly false includes retired sessions. No
    // match gives an empty vector.
    std::vector<RatchetSession> loadSessions(const std::string& userId, uint32_t deviceId, bool activeOnly,
                                             const std::optional<Bytes>& baseKey) override;
    void deactivateSessions(const std::string& userId, uint32_t deviceId) override;
    void insertSession(const RatchetSession& session, bool active, int64_t nowMs) override;
    void updateSession(const RatchetSession& session, int64_t nowMs) override;
    // The kept-key methods take the session only to name its row; they do not change its keptKeys
    // list, which the caller keeps in step.
    void deleteKeptKeys(const RatchetSession& session, const std::vector<KeptKeyRef>& keys) override;
    void insertKeptKeys(const RatchetSession& session, const std::vector<KeptKeyRef>& keys, int64_t nowMs) override;
    void deleteRetiredBeyond(const std::string& userId, uint32_t deviceId, std::size_t keep) override;
    std::vector<uint32_t> activeSessionDevices(const std::string& userId) override;
    void retireSession(const std::string& userId, uint32_t deviceId, int64_t nowMs) override;
    bool firstMessageOpened(const Bytes& ephemeralKey) override;
    void recordFirstMessageOpened(const Bytes& ephemeralKey, uint32_t weeklyPrekeyId, int64_t nowMs) override;
    bool botSealOpened(const Bytes& ephemeralKey) override;
    void recordBotSealOpened(const Bytes& ephemeralKey, int64_t nowMs, uint32_t weeklyPrekeyId) override;
    bool messageConsumed(const std::string& messageId) override;
    void markMessageConsumed(const std::string& messageId, int64_t nowMs) override;

    std::optional<PinRow> pin(const std::string& kind, const std::string& userId, uint32_t deviceId) override;
    void pinIfAbsent(const std::string& kind, const std::string& userId, uint32_t deviceId, const PinRow& pin) override;

    // Methods with "own" in their name see only rows with a private signing key. heldSenderKey and
    // updateHeldKey see only rows without one.
    std::optional<SenderKeyRow> ownSenderKey(const std::string& scopeId) override;
    std::vector<DeviceRef> handedTo(const std::string& scopeId, const Bytes& keyId) override;
    void addHandedTo(const std::string& scopeId, const Bytes& keyId, const std::vector<DeviceRef>& devices) override;
    void deleteOwnSenderKey(const std::string& scopeId, const Bytes& keyId) override;
    void insertSenderKey(const SenderKeyRow& row) override;
    void updateOwnSenderKey(const std::string& scopeId, const Bytes& keyId, const SecureBytes& chainKey,
                            uint32_t messageNumber) override;
    void setMustRenew(const std::string& scopeId) override;
    std::vector<std::pair<std::string, uint32_t>> ownKeysHandedToUser(const std::string& userId) override;
    // All four values are needed, as a sender device can have several held keys in one scope, told
    // apart by keyId.
    std::optional<SenderKeyRow> heldSenderKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                              const Bytes& keyId) override;
    void replaceCurrentHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                               int64_t nowMs) override;
    void updateHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId, const Bytes& keyId,
                       const SecureBytes& chainKey, uint32_t nextNumber) override;
    void deleteSkippedSenderKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                const Bytes& keyId, uint32_t number) override;
    void insertSkippedSenderKeys(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                 const Bytes& keyId, const std::vector<SkippedSenderKey>& keys, int64_t nowMs) override;

private:
    storage::Conn& c_;
};

// Both methods return a task, so the work has its effect only once that task has run. Anything the
// function captures by reference must stay alive until then.
class AppDatabaseCrypto final : public CryptoDatabase {
public:
    // Keeps a reference only, so the database must outlive this object and the tasks it starts.
    explicit AppDatabaseCrypto(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<void> rerunnable(std::function<void(CryptoTables&)> work) override;
    QCoro::Task<void> grouped(std::function<void(CryptoTables&)> work) override;

private:
    storage::AppDatabase& db_;
};

}  // namespace kavru::crypto
