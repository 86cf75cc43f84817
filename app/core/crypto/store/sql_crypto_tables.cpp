/*
 * Turns CryptoTables calls into SQL on one borrowed connection, and result rows back into prekeys,
 * ratchet sessions, pins and sender keys. Writes go through exec, which wipes its byte parameters;
 * reads go through select with a callback that fills the result. Two tables hold two sorts of row
 * each: sender_keys tells own keys from held ones by whether signing_private_key is set, and
 * skipped_message_keys is addressed by base_key for ratchet sessions but by scope_id and key_id
 * for sender keys. AppDatabaseCrypto supplies the transaction and runs the caller's work on it.
 */
#include "core/crypto/store/sql_crypto_tables.h"

namespace kavru::crypto {

using storage::Blob;
using storage::SqlValue;
using storage::Statement;

namespace {

SqlValue text(const std::string& s) {
    return QString::fromStdString(s);
}
// Widens to 64 bits, so a uint32_t id of 4294967295 is stored as that positive number, and the
// casts back to uint32_t on reading restore it.
SqlValue integer(int64_t v) {
    return v;
}
// Makes a plain copy of the bytes, secrets included, which is why exec wipes its Blob parameters
// once the statement has run.
SqlValue blob(ByteView b) {
    return Blob(b.begin(), b.end());
}
// An absent value becomes SQL NULL and not an empty blob, so a reader using optBlob can tell the
// two apart.
SqlValue optBlob(const std::optional<Bytes>& b) {
    return b ? blob(*b) : storage::sqlNull();
}
// For signing_private_key the NULL carries meaning: it is what marks a sender key as held rather
// than own.
SqlValue optSecret(const std::optional<SecureBytes>& b) {
    return b ? blob(b->span()) : storage::sqlNull();
}

// Hands a buffer just read from a column over to SecureBytes; the argument must not be used
// afterwards.
SecureBytes secretOf(Blob&& b) {
    return SecureBytes::adopt(std::move(b));
}

// Runs one statement, then wipes the byte parameters: some of them are keys.
int64_t exec(storage::Conn& c, const QString& sql, std::vector<SqlValue> params = {}) {
    // A destructor does the wiping so that it also happens when execute throws. It works on exec's
    // by-value vector, so the keys in the caller's own objects stay intact.
    struct Wipe {
        std::vector<SqlValue>& params;
        ~Wipe() {
            for (SqlValue& v : params)
                if (auto* b = std::get_if<Blob>(&v)) secureWipe(*b);
        }
    } wipe{params};
    // The methods here drop this result, so an UPDATE or DELETE that matches no row passes without
    // notice.
    return c.execute(sql, params);
}

PrekeyRow prekeyOf(const Statement& s, bool weekly) {
    PrekeyRow r;
    r.kind = s.text("kind").toStdString();
    r.id = static_cast<uint32_t>(s.integer("id"));
    r.publicKey = s.blob("public_key");
    r.privateKey = secretOf(s.blob("private_key"));
    r.signature = s.optBlob("signature");
    // insertWeeklyPrekey stores a missing signature as an empty blob, so an empty one is turned
    // back into "none" here. One-time prekeys store NULL instead and need no such step.
    if (r.signature && r.signature->empty()) r.signature.reset();
    // Only the weekly_prekeys queries select these two columns. For a one-time prekey the fields
    // keep their defaults.
    if (weekly) {
        r.accepted = s.integer("accepted") == 1;
        r.replacedAt = s.optInteger("replaced_at");
    }
    return r;
}

// Serves both own and held keys; signingPrivateKey is filled only for an own key. The skipped list
// is not part of this row: heldSenderKey adds it with a second query.
SenderKeyRow senderKeyOf(const Statement& s) {
    SenderKeyRow r;
    r.scopeId = s.text("scope_id").toStdString();
    r.senderUserId = s.text("sender_user_id").toStdString();
    r.senderDeviceId = static_cast<uint32_t>(s.integer("sender_device_id"));
    r.keyId = s.blob("key_id");
    r.chainKey = secretOf(s.blob("chain_key"));
    r.messageNumber = static_cast<uint32_t>(s.integer("message_number"));
    r.signingPublicKey = s.blob("signing_public_key");
    if (auto seed = s.optBlob("signing_private_key")) r.signingPrivateKey = secretOf(std::move(*seed));
    r.createdAt = s.integer("created_at");
    r.mustRenew = s.integer("must_renew") == 1;
    r.replacedAt = s.optInteger("replaced_at");
    return r;
}

}  // namespace

// --- prekeys ----------------------------------------------------------------------

void SqlCryptoTables::deleteForNewIdentity() {
    exec(c_, "DELETE FROM weekly_prekeys");
    exec(c_, "DELETE FROM one_time_prekeys");
    // Only rows with a base_key belong to ratchet sessions. Those kept for held sender keys are
    // stored without one and stay usable.
    exec(c_, "DELETE FROM skipped_message_keys WHERE base_key IS NOT NULL");
    exec(c_, "DELETE FROM ratchet_sessions");
    exec(c_, "DELETE FROM sender_key_handed_to");
    // Own sender keys go, while keys held from other senders remain, as they do not depend on this
    // device's identity rows. Pins and the records of opened or consumed messages are not touched
    // either.
    exec(c_, "DELETE FROM sender_keys WHERE signing_private_key IS NOT NULL");
}

// Clears both prekey tables but, unlike deleteForNewIdentity, leaves sessions and sender keys in
// place.
void SqlCryptoTables::deleteAllPrekeys() {
    exec(c_, "DELETE FROM weekly_prekeys");
    exec(c_, "DELETE FROM one_time_prekeys");
}

void SqlCryptoTables::insertWeeklyPrekey(const PrekeyRow& r) {
    // The signature column gets an empty blob when there is none, which prekeyOf undoes. The
    // accepted and replaced_at values come from the row as given, so a new pending key needs
    // accepted false and no replacedAt.
    exec(
        c_,
        "INSERT INTO weekly_prekeys (kind, id, public_key, private_key, signature, accepted, replaced_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {text(r.kind), integer(r.id), blob(r.publicKey), blob(r.privateKey.span()), blob(r.signature.value_or(Bytes())),
         integer(r.accepted ? 1 : 0), r.replacedAt ? integer(*r.replacedAt) : storage::sqlNull()});
}

// A pending key is one not yet accepted and not replaced. If several match, the lowest rowid wins,
// so repeated calls agree until acceptWeeklyPair changes the rows.
std::optional<PrekeyRow> SqlCryptoTables::pendingWeeklyPrekey(const std::string& kind) {
    std::optional<PrekeyRow> out;
    c_.select(
        "SELECT * FROM weekly_prekeys WHERE kind = ? AND accepted = 0 AND replaced_at IS NULL ORDER BY rowid LIMIT 1",
        {text(kind)}, [&](const Statement& s) { out = prekeyOf(s, true); });
    return out;
}

// A current key is accepted and not replaced. Between the first insert and the first
// acceptWeeklyPair there may be none, and the result is then empty.
std::optional<PrekeyRow> SqlCryptoTables::currentWeeklyPrekey(const std::string& kind) {
    std::optional<PrekeyRow> out;
    c_.select(
        "SELECT * FROM weekly_prekeys WHERE kind = ? AND accepted = 1 AND replaced_at IS NULL ORDER BY rowid LIMIT 1",
        {text(kind)}, [&](const Statement& s) { out = prekeyOf(s, true); });
    return out;
}

// Finds the key in whatever state it is, replaced ones included, so a message that names an older
// weekly id can still be matched to its private key.
std::optional<PrekeyRow> SqlCryptoTables::weeklyPrekey(const std::string& kind, uint32_t id) {
    std::optional<PrekeyRow> out;
    c_.select("SELECT * FROM weekly_prekeys WHERE kind = ? AND id = ?", {text(kind), integer(id)},
              [&](const Statement& s) { out = prekeyOf(s, true); });
    return out;
}

// Works on the id alone, across kinds, so the keys of one pair must share an id. With id 4 current
// and id 5 pending, a call with 5 stamps the rows of 4 with nowMs and marks the rows of 5
// accepted.
void SqlCryptoTables::acceptWeeklyPair(uint32_t id, int64_t nowMs) {
    // The id != ? test keeps a repeated call from retiring the pair it has just accepted. Rows
    // replaced earlier keep their first replaced_at.
    exec(c_, "UPDATE weekly_prekeys SET replaced_at = ? WHERE accepted = 1 AND replaced_at IS NULL AND id != ?",
         {integer(nowMs), integer(id)});
    exec(c_, "UPDATE weekly_prekeys SET accepted = 1 WHERE id = ?", {integer(id)});
}

// Runs one INSERT per row, so all-or-nothing behaviour comes from the surrounding transaction and
// not from this loop.
void SqlCryptoTables::insertOneTimePrekeys(const std::vector<PrekeyRow>& rows) {
    for (const PrekeyRow& r : rows) {
        exec(c_, "INSERT INTO one_time_prekeys (kind, id, public_key, private_key, signature) VALUES (?, ?, ?, ?, ?)",
             {text(r.kind), integer(r.id), blob(r.publicKey), blob(r.privateKey.span()), optBlob(r.signature)});
    }
}

std::optional<PrekeyRow> SqlCryptoTables::oneTimePrekey(const std::string& kind, uint32_t id) {
    std::optional<PrekeyRow> out;
    c_.select("SELECT * FROM one_time_prekeys WHERE kind = ? AND id = ?", {text(kind), integer(id)},
              [&](const Statement& s) { out = prekeyOf(s, false); });
    return out;
}

std::optional<uint32_t> SqlCryptoTables::highestWeeklyPrekeyId() {
    std::optional<uint32_t> out;
    // MAX over an empty table still yields one row, holding NULL. Hence optInteger, which leaves
    // the result empty instead of reporting id 0. The maximum spans all kinds, in line with the
    // shared ids of a pair.
    c_.select("SELECT MAX(id) AS id FROM weekly_prekeys", {}, [&](const Statement& s) {
        if (const std::optional<int64_t> id = s.optInteger("id")) out = static_cast<uint32_t>(*id);
    });
    return out;
}

// Unlike the weekly ids, one-time ids are counted separately for each kind. Deleted rows no longer
// count, so the result can fall after deleteOneTimePrekey.
std::optional<uint32_t> SqlCryptoTables::highestOneTimePrekeyId(const std::string& kind) {
    std::optional<uint32_t> out;
    c_.select("SELECT MAX(id) AS id FROM one_time_prekeys WHERE kind = ?", {text(kind)}, [&](const Statement& s) {
        if (const std::optional<int64_t> id = s.optInteger("id")) out = static_cast<uint32_t>(*id);
    });
    return out;
}

void SqlCryptoTables::deleteOneTimePrekey(const std::string& kind, uint32_t id) {
    exec(c_, "DELETE FROM one_time_prekeys WHERE kind = ? AND id = ?", {text(kind), integer(id)});
}

// --- sessions ---------------------------------------------------------------------------

std::vector<RatchetSession> SqlCryptoTables::loadSessions(const std::string& userId, uint32_t deviceId, bool activeOnly,
                                                          const std::optional<Bytes>& baseKey) {
    // The optional conditions are appended in the same order as their parameters, since the
    // placeholders are matched by position. Any new condition must extend both together.
    QString sql = "SELECT * FROM ratchet_sessions WHERE peer_user_id = ? AND peer_device_id = ?";
    std::vector<SqlValue> params{text(userId), integer(deviceId)};
    if (activeOnly) sql += " AND active = 1";
    if (baseKey) {
        sql += " AND base_key = ?";
        params.push_back(blob(*baseKey));
    }
    // Active sessions come first, then the most recently used; rowid settles equal times in favour
    // of the newer row. Callers can therefore try the sessions in list order.
    sql += " ORDER BY active DESC, last_used_at DESC, rowid DESC";
    std::vector<RatchetSession> out;
    c_.select(sql, params, [&](const Statement& s) {
        RatchetSession r;
        r.peerUserId = s.text("peer_user_id").toStdString();
        r.peerDeviceId = static_cast<uint32_t>(s.integer("peer_device_id"));
        r.baseKey = s.blob("base_key");
        r.associatedData = s.blob("associated_data");
        r.rootKey = secretOf(s.blob("root_key"));
        r.ownRatchetPrivateKey = secretOf(s.blob("own_ratchet_private_key"));
        r.ownRatchetPublicKey = s.blob("own_ratchet_public_key");
        r.peerRatchetKey = s.optBlob("peer_ratchet_key");
        if (auto k = s.optBlob("sending_chain_key")) r.sendingChainKey = secretOf(std::move(*k));
        r.sendingNumber = static_cast<uint32_t>(s.integer("sending_number"));
        if (auto k = s.optBlob("receiving_chain_key")) r.receivingChainKey = secretOf(std::move(*k));
        r.receivingNumber = static_cast<uint32_t>(s.integer("receiving_number"));
        r.previousChainLength = static_cast<uint32_t>(s.integer("previous_chain_length"));
        r.firstMessagePrefix = s.optBlob("first_message_prefix");
        // Marks the session as having a row in the table, as opposed to one built in memory.
        r.stored = true;
        out.push_back(std::move(r));
    });
    // Kept keys are read only after the session query has finished, with one query for each
    // session. They arrive in the order they were inserted.
    for (RatchetSession& r : out) {
        c_.select(
            "SELECT ratchet_key, number, message_key FROM skipped_message_keys "
            "WHERE user_id = ? AND device_id = ? AND base_key = ? ORDER BY rowid",
            {text(userId), integer(deviceId), blob(r.baseKey)}, [&](const Statement& s) {
                // The shared pointer to a const key lets copies of a session share kept keys
                // without copying the secret bytes.
                r.keptKeys.push_back(std::make_shared<const KeptKey>(KeptKey{s.blob("ratchet_key"),
                                                                             static_cast<uint32_t>(s.integer("number")),
                                                                             secretOf(s.blob("message_key"))}));
            });
    }
    return out;
}

// Leaves last_used_at as it was, so the session keeps its place in the order that
// deleteRetiredBeyond uses. retireSession is the variant that refreshes the time.
void SqlCryptoTables::deactivateSessions(const std::string& userId, uint32_t deviceId) {
    exec(c_, "UPDATE ratchet_sessions SET active = 0 WHERE peer_user_id = ? AND peer_device_id = ? AND active = 1",
         {text(userId), integer(deviceId)});
}

// Does not deactivate other sessions with the same device; a caller that wants a single active one
// calls deactivateSessions first. The session's kept keys are not written here but by
// insertKeptKeys.
void SqlCryptoTables::insertSession(const RatchetSession& s, bool active, int64_t nowMs) {
    exec(c_,
         "INSERT INTO ratchet_sessions (peer_user_id, peer_device_id, base_key, active, root_key, "
         "own_ratchet_public_key, own_ratchet_private_key, peer_ratchet_key, sending_chain_key, sending_number, "
         "receiving_chain_key, receiving_number, previous_chain_length, associated_data, first_message_prefix, "
         "last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {text(s.peerUserId), integer(s.peerDeviceId), blob(s.baseKey), integer(active ? 1 : 0), blob(s.rootKey.span()),
          blob(s.ownRatchetPublicKey), blob(s.ownRatchetPrivateKey.span()), optBlob(s.peerRatchetKey),
          optSecret(s.sendingChainKey), integer(s.sendingNumber), optSecret(s.receivingChainKey),
          integer(s.receivingNumber), integer(s.previousChainLength), blob(s.associatedData),
          optBlob(s.firstMessagePrefix), integer(nowMs)});
}

// Finds the row by peer, device and base key. The active flag and associated_data are left alone,
// and the ratchet keys and counters change in one statement so they cannot drift apart.
void SqlCryptoTables::updateSession(const RatchetSession& s, int64_t nowMs) {
    exec(c_,
         "UPDATE ratchet_sessions SET root_key = ?, own_ratchet_public_key = ?, own_ratchet_private_key = ?, "
         "peer_ratchet_key = ?, sending_chain_key = ?, sending_number = ?, receiving_chain_key = ?, "
         "receiving_number = ?, previous_chain_length = ?, first_message_prefix = ?, last_used_at = ? "
         "WHERE peer_user_id = ? AND peer_device_id = ? AND base_key = ?",
         {blob(s.rootKey.span()), blob(s.ownRatchetPublicKey), blob(s.ownRatchetPrivateKey.span()),
          optBlob(s.peerRatchetKey), optSecret(s.sendingChainKey), integer(s.sendingNumber),
          optSecret(s.receivingChainKey), integer(s.receivingNumber), integer(s.previousChainLength),
          optBlob(s.firstMessagePrefix), integer(nowMs), text(s.peerUserId), integer(s.peerDeviceId), blob(s.baseKey)});
}

// A kept key is identified by ratchet key and number together, because numbers start again with a
// new ratchet key.
void SqlCryptoTables::deleteKeptKeys(const RatchetSession& s, const std::vector<KeptKeyRef>& keys) {
    for (const KeptKeyRef& k : keys) {
        exec(c_,
             "DELETE FROM skipped_message_keys WHERE user_id = ? AND device_id = ? AND base_key = ? "
             "AND ratchet_key = ? AND number = ?",
             {text(s.peerUserId), integer(s.peerDeviceId), blob(s.baseKey), blob(k->ratchetKey), integer(k->number)});
    }
}

// Takes only the keys to add, not the whole keptKeys list: a key that is already stored would be
// inserted a second time.
void SqlCryptoTables::insertKeptKeys(const RatchetSession& s, const std::vector<KeptKeyRef>& keys, int64_t nowMs) {
    for (const KeptKeyRef& k : keys) {
        exec(c_,
             "INSERT INTO skipped_message_keys (user_id, device_id, base_key, ratchet_key, number, message_key, "
             "kept_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {text(s.peerUserId), integer(s.peerDeviceId), blob(s.baseKey), blob(k->ratchetKey), integer(k->number),
              blob(k->messageKey.span()), integer(nowMs)});
    }
}

// Keeps the newest inactive sessions and removes the rest. With five inactive rows and keep at 2,
// OFFSET skips the two used last and the other three are dropped; keep at 0 drops them all. Active
// sessions never count.
void SqlCryptoTables::deleteRetiredBeyond(const std::string& userId, uint32_t deviceId, std::size_t keep) {
    std::vector<Blob> drop;
    // SQLite accepts OFFSET only after LIMIT, and LIMIT -1 means no upper bound. The base keys are
    // collected first so that no rows are deleted while this query is still running.
    c_.select(
        "SELECT base_key FROM ratchet_sessions WHERE peer_user_id = ? AND peer_device_id = ? AND active = 0 "
        "ORDER BY last_used_at DESC, rowid DESC LIMIT -1 OFFSET ?",
        {text(userId), integer(deviceId), integer(static_cast<int64_t>(keep))},
        [&](const Statement& s) { drop.push_back(s.blob("base_key")); });
    for (const Blob& base : drop) {
        // Removes the session's kept keys along with it, or they would stay behind with no session
        // to load them. Each exec wipes its own copy of base, so the value is still whole for the
        // second statement.
        exec(c_, "DELETE FROM skipped_message_keys WHERE user_id = ? AND device_id = ? AND base_key = ?",
             {text(userId), integer(deviceId), base});
        exec(c_, "DELETE FROM ratchet_sessions WHERE peer_user_id = ? AND peer_device_id = ? AND base_key = ?",
             {text(userId), integer(deviceId), base});
    }
}

// Yields one entry per active row, so a device with two active sessions would appear twice.
std::vector<uint32_t> SqlCryptoTables::activeSessionDevices(const std::string& userId) {
    std::vector<uint32_t> out;
    c_.select("SELECT peer_device_id FROM ratchet_sessions WHERE peer_user_id = ? AND active = 1", {text(userId)},
              [&](const Statement& s) { out.push_back(static_cast<uint32_t>(s.integer("peer_device_id"))); });
    return out;
}

// Sets last_used_at to the time of retirement, which puts the session at the front of the inactive
// ones and makes deleteRetiredBeyond drop it later than older ones.
void SqlCryptoTables::retireSession(const std::string& userId, uint32_t deviceId, int64_t nowMs) {
    exec(c_,
         "UPDATE ratchet_sessions SET active = 0, last_used_at = ? "
         "WHERE peer_user_id = ? AND peer_device_id = ? AND active = 1",
         {integer(nowMs), text(userId), integer(deviceId)});
}

bool SqlCryptoTables::firstMessageOpened(const Bytes& e) {
    // Only the presence of a row counts: the query selects the constant 1, and no row gives an
    // empty optional.
    return c_.scalarInt("SELECT 1 FROM opened_first_messages WHERE ephemeral_key = ?", {blob(e)}).has_value();
}

void SqlCryptoTables::recordFirstMessageOpened(const Bytes& e, uint32_t weeklyPrekeyId, int64_t nowMs) {
    // OR IGNORE makes a repeat for a key that is already recorded harmless: the first row and its
    // opened_at stay.
    exec(c_,
         "INSERT OR IGNORE INTO opened_first_messages (ephemeral_key, weekly_prekey_id, opened_at) VALUES (?, ?, ?)",
         {blob(e), integer(weeklyPrekeyId), integer(nowMs)});
}

bool SqlCryptoTables::botSealOpened(const Bytes& e) {
    return c_.scalarInt("SELECT 1 FROM opened_bot_seals WHERE ephemeral_key = ?", {blob(e)}).has_value();
}

// Note the argument order: the time comes before the prekey id, the reverse of
// recordFirstMessageOpened. Both are integers, so swapped arguments would still compile.
void SqlCryptoTables::recordBotSealOpened(const Bytes& e, int64_t nowMs, uint32_t weeklyPrekeyId) {
    exec(c_, "INSERT OR IGNORE INTO opened_bot_seals (ephemeral_key, opened_at, weekly_prekey_id) VALUES (?, ?, ?)",
         {blob(e), integer(nowMs), integer(weeklyPrekeyId)});
}

bool SqlCryptoTables::messageConsumed(const std::string& id) {
    return c_.scalarInt("SELECT 1 FROM consumed_messages WHERE message_id = ?", {text(id)}).has_value();
}

void SqlCryptoTables::markMessageConsumed(const std::string& id, int64_t nowMs) {
    exec(c_, "INSERT OR IGNORE INTO consumed_messages (message_id, consumed_at) VALUES (?, ?)",
         {text(id), integer(nowMs)});
    // Each mark also prunes old rows. 5184000000 ms is 60 days, and the comparison is strict, so a
    // row exactly 60 days old survives until a later call.
    exec(c_, "DELETE FROM consumed_messages WHERE consumed_at < ?", {integer(nowMs - 5184000000)});
}

// --- pins ------------------------------------------------------------------------------------

std::optional<PinRow> SqlCryptoTables::pin(const std::string& kind, const std::string& userId, uint32_t deviceId) {
    std::optional<PinRow> out;
    c_.select(
        "SELECT identity_signing_key, identity_agreement_key FROM key_pins "
        "WHERE kind = ? AND user_id = ? AND device_id = ?",
        {text(kind), text(userId), integer(deviceId)}, [&](const Statement& s) {
            out = PinRow{s.blob("identity_signing_key"), s.blob("identity_agreement_key")};
        });
    return out;
}

void SqlCryptoTables::pinIfAbsent(const std::string& kind, const std::string& userId, uint32_t deviceId,
                                  const PinRow& p) {
    // An existing pin is never overwritten, even when p holds different keys, and the caller is
    // not told. Compare with pin() to learn which keys are in force.
    exec(c_,
         "INSERT OR IGNORE INTO key_pins (kind, user_id, device_id, identity_signing_key, identity_agreement_key) "
         "VALUES (?, ?, ?, ?, ?)",
         {text(kind), text(userId), integer(deviceId), blob(p.signingKey), blob(p.agreementKey)});
}

// --- sender keys ------------------------------------------------------------------------------

std::optional<SenderKeyRow> SqlCryptoTables::ownSenderKey(const std::string& scopeId) {
    // If a scope has several own keys, the one inserted last is taken, whatever its must_renew
    // flag says; the caller has to look at mustRenew.
    std::optional<SenderKeyRow> out;
    c_.select(
        "SELECT * FROM sender_keys WHERE scope_id = ? AND signing_private_key IS NOT NULL ORDER BY rowid DESC LIMIT 1",
        {text(scopeId)}, [&](const Statement& s) { out = senderKeyOf(s); });
    return out;
}

std::vector<DeviceRef> SqlCryptoTables::handedTo(const std::string& scopeId, const Bytes& keyId) {
    std::vector<DeviceRef> out;
    c_.select(
        "SELECT user_id, device_id FROM sender_key_handed_to WHERE scope_id = ? AND key_id = ?",
        {text(scopeId), blob(keyId)}, [&](const Statement& s) {
            out.push_back(DeviceRef{s.text("user_id").toStdString(), static_cast<uint32_t>(s.integer("device_id"))});
        });
    return out;
}

void SqlCryptoTables::addHandedTo(const std::string& scopeId, const Bytes& keyId,
                                  const std::vector<DeviceRef>& devices) {
    // Devices already listed for this key are skipped by OR IGNORE, so the caller may pass
    // overlapping lists. An empty list runs no statement.
    for (const DeviceRef& d : devices) {
        exec(c_,
             "INSERT OR IGNORE INTO sender_key_handed_to (scope_id, key_id, user_id, device_id) VALUES (?, ?, ?, ?)",
             {text(scopeId), blob(keyId), text(d.userId), integer(d.deviceId)});
    }
}

// Removes the list of receivers together with the key, so that handedTo gives nothing for a
// deleted key. The last condition keeps a held key with the same ids from being removed.
void SqlCryptoTables::deleteOwnSenderKey(const std::string& scopeId, const Bytes& keyId) {
    exec(c_, "DELETE FROM sender_key_handed_to WHERE scope_id = ? AND key_id = ?", {text(scopeId), blob(keyId)});
    exec(c_, "DELETE FROM sender_keys WHERE scope_id = ? AND key_id = ? AND signing_private_key IS NOT NULL",
         {text(scopeId), blob(keyId)});
}

// Stores own and held keys alike; whether signingPrivateKey is set decides which methods will find
// the row later. The skipped list of r is not written, so it needs insertSkippedSenderKeys.
void SqlCryptoTables::insertSenderKey(const SenderKeyRow& r) {
    exec(c_,
         "INSERT INTO sender_keys (scope_id, sender_user_id, sender_device_id, key_id, chain_key, message_number, "
         "signing_public_key, signing_private_key, created_at, must_renew, replaced_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {text(r.scopeId), text(r.senderUserId), integer(r.senderDeviceId), blob(r.keyId), blob(r.chainKey.span()),
          integer(r.messageNumber), blob(r.signingPublicKey), optSecret(r.signingPrivateKey), integer(r.createdAt),
          integer(r.mustRenew ? 1 : 0), r.replacedAt ? integer(*r.replacedAt) : storage::sqlNull()});
}

// Chain key and message number move together in one statement, as the number tells the position of
// that chain key.
void SqlCryptoTables::updateOwnSenderKey(const std::string& scopeId, const Bytes& keyId, const SecureBytes& chainKey,
                                         uint32_t messageNumber) {
    exec(c_,
         "UPDATE sender_keys SET chain_key = ?, message_number = ? "
         "WHERE scope_id = ? AND key_id = ? AND signing_private_key IS NOT NULL",
         {blob(chainKey.span()), integer(messageNumber), text(scopeId), blob(keyId)});
}

// Flags every own key of the scope. No method here clears the flag again; a fresh key inserted
// with mustRenew false takes over in ownSenderKey.
void SqlCryptoTables::setMustRenew(const std::string& scopeId) {
    exec(c_, "UPDATE sender_keys SET must_renew = 1 WHERE scope_id = ? AND signing_private_key IS NOT NULL",
         {text(scopeId)});
}

std::vector<std::pair<std::string, uint32_t>> SqlCryptoTables::ownKeysHandedToUser(const std::string& userId) {
    std::vector<std::pair<std::string, uint32_t>> out;
    // The join leaves out entries whose own key is gone. A scope and device pair can occur more
    // than once if several own keys of that scope were handed to the device.
    c_.select(
        "SELECT h.scope_id AS scope_id, h.device_id AS device_id FROM sender_key_handed_to h "
        "JOIN sender_keys k ON k.scope_id = h.scope_id AND k.key_id = h.key_id "
        "WHERE k.signing_private_key IS NOT NULL AND h.user_id = ?",
        {text(userId)}, [&](const Statement& s) {
            out.emplace_back(s.text("scope_id").toStdString(), static_cast<uint32_t>(s.integer("device_id")));
        });
    return out;
}

std::optional<SenderKeyRow> SqlCryptoTables::heldSenderKey(const std::string& scopeId, const std::string& userId,
                                                           uint32_t deviceId, const Bytes& keyId) {
    std::optional<SenderKeyRow> out;
    c_.select(
        "SELECT * FROM sender_keys WHERE scope_id = ? AND sender_user_id = ? AND sender_device_id = ? "
        "AND key_id = ? AND signing_private_key IS NULL",
        {text(scopeId), text(userId), integer(deviceId), blob(keyId)},
        [&](const Statement& s) { out = senderKeyOf(s); });
    // Skipped keys are looked up only when the sender key itself was found, because out must hold
    // a row for the callback to append to.
    if (out) {
        c_.select(
            "SELECT number, message_key FROM skipped_message_keys WHERE scope_id = ? AND user_id = ? "
            "AND device_id = ? AND key_id = ? ORDER BY rowid",
            {text(scopeId), text(userId), integer(deviceId), blob(keyId)}, [&](const Statement& s) {
                out->skipped.push_back(
                    SkippedSenderKey{static_cast<uint32_t>(s.integer("number")), secretOf(s.blob("message_key"))});
            });
    }
    return out;
}

// Call this before inserting the successor: a new row without replaced_at would otherwise be
// stamped too. Replaced keys stay in the table, and heldSenderKey still finds them by key id.
void SqlCryptoTables::replaceCurrentHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                            int64_t nowMs) {
    exec(c_,
         "UPDATE sender_keys SET replaced_at = ? WHERE scope_id = ? AND sender_user_id = ? "
         "AND sender_device_id = ? AND replaced_at IS NULL",
         {integer(nowMs), text(scopeId), text(userId), integer(deviceId)});
}

// nextNumber is stored as message_number, so the saved chain key must be the one that belongs to
// that number.
void SqlCryptoTables::updateHeldKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                    const Bytes& keyId, const SecureBytes& chainKey, uint32_t nextNumber) {
    exec(c_,
         "UPDATE sender_keys SET chain_key = ?, message_number = ? WHERE scope_id = ? AND sender_user_id = ? "
         "AND sender_device_id = ? AND key_id = ? AND signing_private_key IS NULL",
         {blob(chainKey.span()), integer(nextNumber), text(scopeId), text(userId), integer(deviceId), blob(keyId)});
}

// Removes the single key for one message number, so that number can no longer be looked up through
// heldSenderKey.
void SqlCryptoTables::deleteSkippedSenderKey(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                             const Bytes& keyId, uint32_t number) {
    exec(c_,
         "DELETE FROM skipped_message_keys WHERE scope_id = ? AND user_id = ? AND device_id = ? AND key_id = ? "
         "AND number = ?",
         {text(scopeId), text(userId), integer(deviceId), blob(keyId), integer(number)});
}

// Shares the table with the kept keys of ratchet sessions but writes scope_id and key_id and no
// base_key, which is how the other queries tell the two apart.
void SqlCryptoTables::insertSkippedSenderKeys(const std::string& scopeId, const std::string& userId, uint32_t deviceId,
                                              const Bytes& keyId, const std::vector<SkippedSenderKey>& keys,
                                              int64_t nowMs) {
    for (const SkippedSenderKey& k : keys) {
        exec(c_,
             "INSERT INTO skipped_message_keys (user_id, device_id, scope_id, key_id, number, message_key, "
             "kept_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {text(userId), integer(deviceId), text(scopeId), blob(keyId), integer(k.number), blob(k.messageKey.span()),
              integer(nowMs)});
    }
}

QCoro::Task<void> AppDatabaseCrypto::rerunnable(std::function<void(CryptoTables&)> work) {
    // Not a coroutine itself: the closure moves straight into the job.
    return db_.rerunnableTransaction([work = std::move(work)](storage::Conn& c) {
        // The tables object lives only for this run, so work must not keep a reference to it. The
        // closure is not consumed by the call, so the job can run again with a fresh object.
        SqlCryptoTables tables(c);
        work(tables);
    });
}

QCoro::Task<void> AppDatabaseCrypto::grouped(std::function<void(CryptoTables&)> work) {
    // Differs from rerunnable only in the AppDatabase call that schedules the job; work sees the
    // same interface either way.
    return db_.groupedTransaction([work = std::move(work)](storage::Conn& c) {
        SqlCryptoTables tables(c);
        work(tables);
    });
}

}  // namespace kavru::crypto
