/*
 * Keeps the tables of the crypto code as plain vectors, maps and sets in one State, so tests can
 * run it without a real database or keychain. Table calls go through MemoryTables, a thin view
 * that changes the State it refers to at once. MemoryDatabase supplies the transactions: it clones
 * the state, runs the closure on the clone and moves the clone back on success, so an exception
 * leaves the committed state as it was. It can also act busy for a set number of attempts, which
 * shows whether a closure survives being run again.
 */
#pragma once

// In-memory stand-ins for the database and the neighbouring services, with
// the rollback and busy-rerun behaviour of the real rerunnable transaction.

#include "core/crypto/ports/crypto_tables.h"
#include "core/crypto/ports/services.h"
#include "core/crypto/key_bundle.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace kavru::crypto::test {

// One stored session. A peer device may have several, told apart by the session's base key.
struct SessionRow {
    RatchetSession session;  // keptKeys kept apart in `kept`
    bool active = false;
    int64_t lastUsedAt = 0;
    // Taken from State::rowCounter on insert. It breaks ties between equal lastUsedAt values and
    // identifies the row when retired sessions are deleted.
    int64_t rowOrder = 0;
};

// A message key kept for a late message. User, device and base key together name the session it
// belongs to.
struct KeptRow {
    std::string userId;
    uint32_t deviceId;
    Bytes baseKey;
    KeptKeyRef key;
};

struct State {
    std::vector<PrekeyRow> weekly, oneTime;
    std::vector<SessionRow> sessions;
    std::vector<KeptRow> kept;
    // For both maps MemoryTables asks only whether the key is present; the number stored with it
    // is not read back there.
    std::map<Bytes, uint32_t> firstOpened;
    std::map<Bytes, uint32_t> botOpened;
    std::map<std::string, int64_t> consumed;
    // Keyed by kind, user and device, so the same user and device can hold one pin per kind.
    std::map<std::tuple<std::string, std::string, uint32_t>, PinRow> pins;
    std::vector<SenderKeyRow> senderKeys;
    // Scope, key id, user and device of each hand-out. As a set it ignores a hand-out recorded
    // twice.
    std::set<std::tuple<std::string, Bytes, std::string, uint32_t>> handedTo;
    int64_t rowCounter = 0;

    // Copies the state field by field, since the rows with secret keys are duplicated through
    // their own clone or copy calls. A new field must be added here too: a transaction commits the
    // clone, so a forgotten field would be reset by the next commit.
    State clone() const {
        State s;
        for (const auto& r : weekly) s.weekly.push_back(r.clone());
        for (const auto& r : oneTime) s.oneTime.push_back(r.clone());
        for (const auto& r : sessions)
            s.sessions.push_back(SessionRow{r.session.copy(), r.active, r.lastUsedAt, r.rowOrder});
        s.kept = kept;
        s.firstOpened = firstOpened;
        s.botOpened = botOpened;
        s.consumed = consumed;
        s.pins = pins;
        for (const auto& r : senderKeys) s.senderKeys.push_back(r.clone());
        s.handedTo = handedTo;
        s.rowCounter = rowCounter;
        return s;
    }
};

// Holds a reference, so the State must outlive it. Several instances on one State see each other's
// changes immediately. Rows are handed out as clones, and changing one has no effect until it is
// written back.
class MemoryTables : public CryptoTables {
public:
    explicit MemoryTables(State& s) : s_(s) {}

    // Clears what is tied to the old identity: prekeys, sessions with their kept keys, and the
    // device's own sender keys with their hand-outs. Pins, the records of opened and consumed
    // messages, and sender keys received from others stay.
    void deleteForNewIdentity() override {
        s_.weekly.clear();
        s_.oneTime.clear();
        s_.kept.clear();
        s_.sessions.clear();
        s_.handedTo.clear();
        // A signing private key marks a sender key as the device's own; rows without one came from
        // other senders.
        std::erase_if(s_.senderKeys, [](const SenderKeyRow& r) { return r.signingPrivateKey.has_value(); });
    }
    void deleteAllPrekeys() override {
        s_.weekly.clear();
        s_.oneTime.clear();
    }
    void insertWeeklyPrekey(const PrekeyRow& row) override { s_.weekly.push_back(row.clone()); }
    // A weekly prekey is pending until it is accepted, current while accepted and not replaced,
    // and after that replaced. The first two states have their own lookups, and a row in neither
    // is still found by its id.
    std::optional<PrekeyRow> pendingWeeklyPrekey(const std::string& kind) override {
        for (const auto& r : s_.weekly)
            if (r.kind == kind && !r.accepted && !r.replacedAt) return r.clone();
        return std::nullopt;
    }
    std::optional<PrekeyRow> currentWeeklyPrekey(const std::string& kind) override {
        for (const auto& r : s_.weekly)
            if (r.kind == kind && r.accepted && !r.replacedAt) return r.clone();
        return std::nullopt;
    }
    // Does not look at the state of the row, so a message made for an already replaced prekey can
    // still find its private key.
    std::optional<PrekeyRow> weeklyPrekey(const std::string& kind, uint32_t id) override {
        for (const auto& r : s_.weekly)
            if (r.kind == kind && r.id == id) return r.clone();
        return std::nullopt;
    }
    // The classic and the post-quantum weekly prekey share one id and change over together. With
    // pair 1 current and pair 2 pending, a call with id 2 at time 100 sets replacedAt to 100 on
    // both rows of pair 1 and accepts both rows of pair 2. Repeating the call changes nothing
    // more.
    void acceptWeeklyPair(uint32_t id, int64_t now) override {
        for (auto& r : s_.weekly)
            if (r.accepted && !r.replacedAt && r.id != id) r.replacedAt = now;
        for (auto& r : s_.weekly)
            if (r.id == id) r.accepted = true;
    }
    void insertOneTimePrekeys(const std::vector<PrekeyRow>& rows) override {
        for (const auto& r : rows) s_.oneTime.push_back(r.clone());
    }
    std::optional<PrekeyRow> oneTimePrekey(const std::string& kind, uint32_t id) override {
        for (const auto& r : s_.oneTime)
            if (r.kind == kind && r.id == id) return r.clone();
        return std::nullopt;
    }
    void deleteOneTimePrekey(const std::string& kind, uint32_t id) override {
        std::erase_if(s_.oneTime, [&](const PrekeyRow& r) { return r.kind == kind && r.id == id; });
    }
    // Looks across both kinds, because a weekly pair shares its id. An empty table gives nullopt,
    // which a caller can tell from a stored id 0.
    std::optional<uint32_t> highestWeeklyPrekeyId() override {
        std::optional<uint32_t> out;
        for (const auto& r : s_.weekly) out = std::max(out.value_or(0), r.id);
        return out;
    }
    // Unlike the weekly ids, one-time ids are looked up per kind.
    std::optional<uint32_t> highestOneTimePrekeyId(const std::string& kind) override {
        std::optional<uint32_t> out;
        for (const auto& r : s_.oneTime)
            if (r.kind == kind) out = std::max(out.value_or(0), r.id);
        return out;
    }

    // Finds the sessions with one peer device, optionally just the active ones or the one with a
    // given base key, and returns them as independent copies in the order they should be tried.
    std::vector<RatchetSession> loadSessions(const std::string& user, uint32_t device, bool activeOnly,
                                             const std::optional<Bytes>& baseKey) override {
        // Pointers into the session vector avoid copying before the sort. They stay valid because
        // nothing is added or removed before the function returns.
        std::vector<const SessionRow*> rows;
        for (const auto& r : s_.sessions) {
            if (r.session.peerUserId != user || r.session.peerDeviceId != device) continue;
            if (activeOnly && !r.active) continue;
            if (baseKey && r.session.baseKey != *baseKey) continue;
            rows.push_back(&r);
        }
        // Active sessions come first, then the most recently used, then the last inserted. Of two
        // retired sessions used at 10 and 20, the one used at 20 comes first.
        std::sort(rows.begin(), rows.end(), [](const SessionRow* a, const SessionRow* b) {
            if (a->active != b->active) return a->active;
            if (a->lastUsedAt != b->lastUsedAt) return a->lastUsedAt > b->lastUsedAt;
            return a->rowOrder > b->rowOrder;
        });
        std::vector<RatchetSession> out;
        for (const SessionRow* r : rows) {
            // Puts the stored parts together again: the session row holds no kept keys, so they
            // are collected from the `kept` table by user, device and base key.
            RatchetSession s = r->session.copy();
            s.stored = true;
            s.keptKeys.clear();
            for (const auto& k : s_.kept)
                if (k.userId == user && k.deviceId == device && k.baseKey == s.baseKey) s.keptKeys.push_back(k.key);
            out.push_back(std::move(s));
        }
        return out;
    }
    // Leaves lastUsedAt alone, unlike retireSession, so the retired sessions keep their order by
    // real use.
    void deactivateSessions(const std::string& user, uint32_t device) override {
        for (auto& r : s_.sessions)
            if (r.session.peerUserId == user && r.session.peerDeviceId == device) r.active = false;
    }
    // Stores the session without its kept keys; those need a separate insertKeptKeys call or they
    // are lost. Other active sessions are not touched, so a caller that wants a single active one
    // calls deactivateSessions first.
    void insertSession(const RatchetSession& session, bool active, int64_t now) override {
        RatchetSession s = session.copy();
        s.keptKeys.clear();
        s_.sessions.push_back(SessionRow{std::move(s), active, now, ++s_.rowCounter});
    }
    // Replaces the ratchet state and the time of use, but keeps the active flag and the row order.
    // If no row matches, nothing is written. Kept keys are again left to their own calls.
    void updateSession(const RatchetSession& session, int64_t now) override {
        for (auto& r : s_.sessions) {
            if (r.session.peerUserId == session.peerUserId && r.session.peerDeviceId == session.peerDeviceId &&
                r.session.baseKey == session.baseKey) {
                r.session = session.copy();
                r.session.keptKeys.clear();
                r.lastUsedAt = now;
            }
        }
    }
    // Compares the ratchet key as well as the number, since numbers start again with each ratchet
    // chain and two chains can both have a key number 0.
    void deleteKeptKeys(const RatchetSession& s, const std::vector<KeptKeyRef>& keys) override {
        std::erase_if(s_.kept, [&](const KeptRow& k) {
            if (k.userId != s.peerUserId || k.deviceId != s.peerDeviceId || k.baseKey != s.baseKey) return false;
            for (const auto& d : keys)
                if (d->number == k.key->number && d->ratchetKey == k.key->ratchetKey) return true;
            return false;
        });
    }
    void insertKeptKeys(const RatchetSession& s, const std::vector<KeptKeyRef>& keys, int64_t) override {
        for (const auto& k : keys) s_.kept.push_back(KeptRow{s.peerUserId, s.peerDeviceId, s.baseKey, k});
    }
    // Keeps the `keep` most recently used retired sessions of a device and deletes the rest with
    // their kept keys. With keep = 2 and retired sessions last used at 10, 30 and 20, the one from
    // 10 goes. Active sessions are neither counted nor deleted.
    void deleteRetiredBeyond(const std::string& user, uint32_t device, std::size_t keep) override {
        std::vector<SessionRow*> retired;
        for (auto& r : s_.sessions)
            if (r.session.peerUserId == user && r.session.peerDeviceId == device && !r.active) retired.push_back(&r);
        std::sort(retired.begin(), retired.end(), [](const SessionRow* a, const SessionRow* b) {
            if (a->lastUsedAt != b->lastUsedAt) return a->lastUsedAt > b->lastUsedAt;
            return a->rowOrder > b->rowOrder;
        });
        // Remembers the rows by rowOrder, because the pointers in `retired` would no longer be
        // valid once rows are erased. With `keep` or fewer retired sessions the set stays empty
        // and nothing is deleted.
        std::set<int64_t> drop;
        for (std::size_t i = keep; i < retired.size(); ++i) drop.insert(retired[i]->rowOrder);
        // The kept keys have to go first: their base key is read from the session row, which the
        // last statement erases.
        for (const auto& r : s_.sessions) {
            if (!drop.count(r.rowOrder)) continue;
            std::erase_if(s_.kept, [&](const KeptRow& k) {
                return k.userId == user && k.deviceId == device && k.baseKey == r.session.baseKey;
            });
        }
        std::erase_if(s_.sessions, [&](const SessionRow& r) { return drop.count(r.rowOrder) > 0; });
    }
    // Gives one entry per active session, so a device with two active sessions would be listed
    // twice.
    std::vector<uint32_t> activeSessionDevices(const std::string& user) override {
        std::vector<uint32_t> out;
        for (const auto& r : s_.sessions)
            if (r.session.peerUserId == user && r.active) out.push_back(r.session.peerDeviceId);
        return out;
    }
    // Sets lastUsedAt to the time of retiring, which puts the session ahead of those retired
    // earlier when deleteRetiredBeyond chooses what to keep.
    void retireSession(const std::string& user, uint32_t device, int64_t now) override {
        for (auto& r : s_.sessions)
            if (r.session.peerUserId == user && r.session.peerDeviceId == device && r.active) {
                r.active = false;
                r.lastUsedAt = now;
            }
    }
    bool firstMessageOpened(const Bytes& e) override { return s_.firstOpened.count(e) > 0; }
    void recordFirstMessageOpened(const Bytes& e, uint32_t w, int64_t) override { s_.firstOpened[e] = w; }
    bool botSealOpened(const Bytes& e) override { return s_.botOpened.count(e) > 0; }
    void recordBotSealOpened(const Bytes& e, int64_t, uint32_t w) override { s_.botOpened[e] = w; }
    bool messageConsumed(const std::string& id) override { return s_.consumed.count(id) > 0; }
    // emplace leaves an existing entry alone, so marking a message again keeps the time of the
    // first call.
    void markMessageConsumed(const std::string& id, int64_t now) override { s_.consumed.emplace(id, now); }

    std::optional<PinRow> pin(const std::string& kind, const std::string& user, uint32_t device) override {
        auto it = s_.pins.find({kind, user, device});
        if (it == s_.pins.end()) return std::nullopt;
        return it->second;
    }
    // Does nothing when a pin exists. KeyPins relies on this for the rule that the first pinned
    // identity stays.
    void pinIfAbsent(const std::string& kind, const std::string& user, uint32_t device, const PinRow& p) override {
        s_.pins.emplace(std::make_tuple(kind, user, device), p);
    }

    // Returns the row whatever its mustRenew flag says; acting on the flag is left to the caller.
    std::optional<SenderKeyRow> ownSenderKey(const std::string& scope) override {
        for (const auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.signingPrivateKey) return r.clone();
        return std::nullopt;
    }
    // Hand-outs are recorded per key id, so a new key of the same scope starts with an empty list.
    std::vector<DeviceRef> handedTo(const std::string& scope, const Bytes& keyId) override {
        std::vector<DeviceRef> out;
        for (const auto& [s, k, u, d] : s_.handedTo)
            if (s == scope && k == keyId) out.push_back({u, d});
        return out;
    }
    void addHandedTo(const std::string& scope, const Bytes& keyId, const std::vector<DeviceRef>& devices) override {
        for (const auto& d : devices) s_.handedTo.emplace(scope, keyId, d.userId, d.deviceId);
    }
    void deleteOwnSenderKey(const std::string& scope, const Bytes& keyId) override {
        std::erase_if(s_.handedTo, [&](const auto& t) { return std::get<0>(t) == scope && std::get<1>(t) == keyId; });
        std::erase_if(s_.senderKeys, [&](const SenderKeyRow& r) { return r.scopeId == scope && r.keyId == keyId; });
    }
    void insertSenderKey(const SenderKeyRow& row) override { s_.senderKeys.push_back(row.clone()); }
    // Writes the chain key and its message number together, as one without the other would no
    // longer describe a point in the chain.
    void updateOwnSenderKey(const std::string& scope, const Bytes& keyId, const SecureBytes& chain,
                            uint32_t n) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.keyId == keyId && r.signingPrivateKey) {
                r.chainKey = chain.clone();
                r.messageNumber = n;
            }
    }
    // Only sets a flag: the key and its hand-outs stay in place until deleteOwnSenderKey removes
    // them.
    void setMustRenew(const std::string& scope) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.signingPrivateKey) r.mustRenew = true;
    }
    // Lists scope and device for each of the device's own keys that the user was given. Matching
    // on the key id leaves out hand-outs of keys that are no longer stored.
    std::vector<std::pair<std::string, uint32_t>> ownKeysHandedToUser(const std::string& user) override {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const auto& r : s_.senderKeys) {
            if (!r.signingPrivateKey) continue;
            for (const auto& [s, k, u, d] : s_.handedTo)
                if (s == r.scopeId && k == r.keyId && u == user) out.emplace_back(s, d);
        }
        return out;
    }
    // Skips rows with a signing private key, so the device's own key is not returned even if
    // scope, sender and key id match.
    std::optional<SenderKeyRow> heldSenderKey(const std::string& scope, const std::string& user, uint32_t device,
                                              const Bytes& keyId) override {
        for (const auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.senderUserId == user && r.senderDeviceId == device && r.keyId == keyId &&
                !r.signingPrivateKey)
                return r.clone();
        return std::nullopt;
    }
    // Marks the sender's current key as replaced but keeps it, so heldSenderKey still finds it for
    // late messages. It must run before the successor is inserted, or the new row would be marked
    // too.
    void replaceCurrentHeldKey(const std::string& scope, const std::string& user, uint32_t device,
                               int64_t now) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.senderUserId == user && r.senderDeviceId == device && !r.replacedAt &&
                !r.signingPrivateKey)
                r.replacedAt = now;
    }
    // Does not check replacedAt, so the chain of a replaced key can still move forward while late
    // messages arrive.
    void updateHeldKey(const std::string& scope, const std::string& user, uint32_t device, const Bytes& keyId,
                       const SecureBytes& chain, uint32_t next) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.senderUserId == user && r.senderDeviceId == device && r.keyId == keyId &&
                !r.signingPrivateKey) {
                r.chainKey = chain.clone();
                r.messageNumber = next;
            }
    }
    void deleteSkippedSenderKey(const std::string& scope, const std::string& user, uint32_t device, const Bytes& keyId,
                                uint32_t number) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.senderUserId == user && r.senderDeviceId == device && r.keyId == keyId)
                std::erase_if(r.skipped, [&](const SkippedSenderKey& k) { return k.number == number; });
    }
    // Adds the keys of messages that were stepped over to the held row. Each message key is
    // cloned, so the caller keeps its own. If no such row is held, nothing is stored.
    void insertSkippedSenderKeys(const std::string& scope, const std::string& user, uint32_t device, const Bytes& keyId,
                                 const std::vector<SkippedSenderKey>& keys, int64_t) override {
        for (auto& r : s_.senderKeys)
            if (r.scopeId == scope && r.senderUserId == user && r.senderDeviceId == device && r.keyId == keyId &&
                !r.signingPrivateKey)
                for (const auto& k : keys) r.skipped.push_back({k.number, k.messageKey.clone()});
    }

private:
    State& s_;
};

struct BusyError : std::runtime_error {
    BusyError() : std::runtime_error("database is busy") {}
};

// Each transaction works on a snapshot that replaces the state only on
// success. `busyAttempts` attempts in a row end with SQLITE_BUSY and rerun
// the whole closure, up to 5 attempts in all.
class MemoryDatabase : public CryptoDatabase {
public:
    State state;
    // Set by the test before the call. Each attempt that ends busy counts it down, so it is back
    // at 0 after a run that finally succeeds.
    int busyAttempts = 0;
    // Counts the busy and failed attempts as well as the successful one. Nested calls add to
    // neither counter.
    int attempts = 0;
    int commits = 0;

    // Runs `work` on a snapshot and commits it by replacing the state. The closure may run several
    // times, and just the tables are rolled back: variables it captured keep their values from the
    // earlier attempt, so it has to reset them itself.
    QCoro::Task<void> rerunnable(std::function<void(CryptoTables&)> work) override {
        // A call from inside a running transaction joins it and works on the outer snapshot, so
        // its changes are committed or dropped together with the outer ones.
        if (inside_) {
            MemoryTables t(*inside_);
            work(t);
            co_return;
        }
        for (int attempt = 1;; ++attempt) {
            ++attempts;
            // Taken anew for each attempt, so a rerun starts from the committed state and sees
            // nothing of the attempt before.
            State snapshot = state.clone();
            inside_ = &snapshot;
            try {
                MemoryTables t(snapshot);
                work(t);
                // inside_ points at a local of this loop, so it is cleared on success and on
                // failure; otherwise the next call would take itself for nested and write to a
                // dead object.
                inside_ = nullptr;
                // The busy result comes after the closure has run to its end, which makes a rerun
                // repeat all of its effects. With busyAttempts = 2 there are 3 attempts and 1
                // commit; with 5, the fifth attempt throws and nothing is committed.
                if (busyAttempts > 0) {
                    --busyAttempts;
                    if (attempt < 5) continue;
                    throw BusyError();
                }
            } catch (...) {
                inside_ = nullptr;
                throw;
            }
            state = std::move(snapshot);
            ++commits;
            co_return;
        }
    }

    // Direct access for assertions.
    MemoryTables tables() { return MemoryTables(state); }

private:
    State* inside_ = nullptr;
};

// The keychain items, kept as texts by their names.
class MemorySecrets : public SecretsStore {
public:
    // Public, so a test can prepare items or look at what was written. Reading an unknown name
    // gives nullopt, writing replaces an existing text, and removing an unknown name does nothing.
    std::map<std::string, std::string> items;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto it = items.find(key.toStdString());
        std::optional<QString> value;
        if (it != items.end()) value = QString::fromStdString(it->second);
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override {
        items[key.toStdString()] = value.toStdString();
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        items.erase(key.toStdString());
        co_return;
    }
};

// Reports a user and device id set by the test. Either can be left empty, or changed later through
// the public fields, to play a device that lacks them.
class FixedDevice : public SignedInDevice {
public:
    std::optional<std::string> user;
    std::optional<int64_t> device;
    FixedDevice(std::optional<std::string> u, std::optional<int64_t> d) : user(std::move(u)), device(d) {}
    QCoro::Task<std::optional<QString>> getUserId() override {
        std::optional<QString> copy;
        if (user) copy = QString::fromStdString(*user);
        co_return copy;
    }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return device; }
};

}  // namespace kavru::crypto::test
