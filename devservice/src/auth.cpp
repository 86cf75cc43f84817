// Accounts: sign-up with an e-mailed code, sign-in with the device limit,
// rotating refresh tokens, and the password flows.
#include "keys.h"
#include "log.h"
#include "service.h"

#include <regex>

namespace kavru::devservice {

namespace {

// Held in milliseconds because they are added to now(); issueCode divides by 1000 before handing
// them back, so a client sees 900 and 60 seconds.
constexpr int64_t kCodeLifetimeMs = 15 * 60 * 1000;
constexpr int64_t kResendWaitMs = 60 * 1000;
// Counts wrong guesses per issued code: the replies report 4, 3, 2 and 1 left, and the fifth wrong
// guess deletes the pending row.
constexpr int64_t kCodeAttempts = 5;

// Strips blanks from both ends only. For " a b \n" the first kept index is 1 and the last is 3, so
// substr takes 3 characters and gives "a b". A string of nothing but blanks returns early as
// empty, since both searches would find no position.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A cheap shape test, not proof that the address exists; the mailed code gives that. It wants
// exactly one '@' with text on both sides.
bool plausibleEmail(const std::string& email) {
    if (email.size() < 3 || email.size() > 254) return false;
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.find('@', at + 1) != std::string::npos)
        return false;
    // The unsigned type matters: with a signed char, bytes of 0x80 and above would be negative,
    // compare below ' ' and be refused.
    for (unsigned char c : email)
        if (c <= ' ' || c == 0x7f) return false;
    return email.find('.', at) != std::string::npos;
}

std::string readEmail(const Json& body) {
    return lower(trimmed(reqString(body, "email", 320)));
}

// The address is hashed along with the code, so a hash stored for one address does not match the
// same six digits sent to another. Issuing and checking must both build the text as email, colon,
// code.
std::string codeHash(const std::string& email, const std::string& code) {
    return sha256Hex(email + ":" + code);
}

// Redacts an address for the log: the first letter and the domain.
std::string redactEmail(const std::string& email) {
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0) return "***";
    return email.substr(0, 1) + "***" + email.substr(at);
}

}  // namespace

// Both bounds are inclusive and are measured on the byte size of the string. The field name is
// passed in so that the error points at the caller's own member, "password" or "new_password".
void Service::checkPassword(const std::string& field, const std::string& password) {
    if (password.size() < 8) throw validationError(field, "must be at least 8 characters");
    if (password.size() > 256) throw validationError(field, "must be at most 256 characters");
}

// Creates or replaces the one pending code for a purpose and address. Sign-up passes the user name
// and password hash to be kept until verify; a reset passes neither and stores nulls. The cooldown
// is enforced by the calling routes, not here, and both output pointers are written without a null
// check.
void Service::issueCode(const std::string& purpose, const std::string& email,
                        const std::optional<std::string>& username, const std::optional<std::string>& passwordHash,
                        int64_t* expiresIn, int64_t* resendAfter) {
    // A countdown of forced failures: at 2, the next two calls throw and the third goes through.
    // Throwing before the upsert leaves an earlier code usable and starts no new cooldown.
    if (mailFailures_ > 0) {
        --mailFailures_;
        throw ApiError(503, "MAIL_SEND_FAILED", "the e-mail could not be sent; try again");
    }
    const std::string code = sixDigitCode();
    const int64_t t = now();
    // The conflict branch overwrites every non-key column, so a resend makes the previous code
    // useless, restarts the 15 minutes and restores all five attempts. Only the hash of the code
    // goes into the table.
    store_->run(
        "INSERT INTO pending_codes(purpose, email, username, password_hash, code_hash, expires_at, resend_at, "
        "attempts_left) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(purpose, email) DO UPDATE SET username = excluded.username, "
        "password_hash = excluded.password_hash, code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
        "resend_at = excluded.resend_at, attempts_left = excluded.attempts_left",
        purpose, email, username, passwordHash, codeHash(email, code), t + kCodeLifetimeMs, t + kResendWaitMs,
        kCodeAttempts);
    // Keyed by address alone, so a reset code replaces a remembered sign-up code for the same
    // address; the purpose is stored beside the code to tell them apart.
    if (options_.testControl) lastCodes_[email] = {purpose, code};
    if (options_.logCodes)
        logLine("development e-mail: the " + purpose + " code for " + redactEmail(email) + " is " + code);
    *expiresIn = kCodeLifetimeMs / 1000;
    *resendAfter = kResendWaitMs / 1000;
}

// Returns the stored value and leaves the next one behind: the first call seeds 1, returns 1 and
// stores 2. Zero is therefore not handed out, and login relies on that by reading a
// revoke_device_id of 0 as no choice.
int64_t Service::nextDeviceId() {
    // A high-water mark: device ids only ever rise, so a revoked id never returns.
    store_->run("INSERT INTO meta(key, value) VALUES ('next_device_id', 1) ON CONFLICT(key) DO NOTHING");
    auto row = store_->one("SELECT value FROM meta WHERE key = 'next_device_id'");
    const int64_t id = row->i64(0);
    // The limit is the largest unsigned 32-bit number and is itself still issued. After that the
    // stored value is 4294967296, and further calls throw without raising it.
    if (id > 4294967295LL) throw ApiError(503, "DEVICE_IDS_EXHAUSTED", "no device ids are left");
    store_->run("UPDATE meta SET value = value + 1 WHERE key = 'next_device_id'");
    return id;
}

// Publishes the classic and post-quantum weekly prekeys as a pair. Both are parsed and both ids
// are checked before the first insert, so a bad or reused half does not leave the other half
// stored alone.
void Service::storeWeeklyPair(int64_t deviceId, const Json& classicValue, const Json& pqValue) {
    const PublishedPrekey classic = checkPrekey(classicValue, "weekly_prekey", KeyKind::X25519, true);
    const PublishedPrekey pq = checkPrekey(pqValue, "pq_weekly_prekey", KeyKind::MlKem768, true);
    // Ids are compared within their own kind, so classic 7 and pq 7 can coexist on one device, but
    // a second classic 7 is refused even when the pq id is new.
    const bool inUse = store_
                           ->one(
                               "SELECT 1 FROM weekly_prekeys WHERE device_id = ? AND ((kind = 'classic' AND id = ?) OR "
                               "(kind = 'pq' AND id = ?))",
                               deviceId, classic.id, pq.id)
                           .has_value();
    if (inUse) throw ApiError(409, "PREKEY_ID_IN_USE", "this device already published a weekly prekey with that id");
    const int64_t t = now();
    store_->run(
        "INSERT INTO weekly_prekeys(device_id, kind, id, public_key, signature, created_at) VALUES (?, 'classic', ?, "
        "?, ?, ?)",
        deviceId, classic.id, classic.publicKey, classic.signature, t);
    store_->run(
        "INSERT INTO weekly_prekeys(device_id, kind, id, public_key, signature, created_at) VALUES (?, 'pq', ?, ?, ?, "
        "?)",
        deviceId, pq.id, pq.publicKey, pq.signature, t);
}

// Admits a device with its identity keys and first prekeys, and returns its new id. It does not
// look at the device limit or the account's state; login settles both before calling. The user row
// must already exist in verify's order of work, because the device row carries its id.
int64_t Service::registerDevice(const std::string& userId, const Json& body) {
    const std::string platform = reqString(body, "platform", 32);
    if (platform.empty()) throw validationError("platform", "must not be empty");
    const std::string signing = checkEncodedKey(body, "identity_signing_key", KeyKind::Ed25519);
    const std::string agreement = checkEncodedKey(body, "identity_agreement_key", KeyKind::X25519);
    const std::string signature = checkSignature(body, "identity_signature");
    const Json& weekly = requireMember(body, "weekly_prekey");
    const Json& pqWeekly = requireMember(body, "pq_weekly_prekey");
    // The results are dropped because storeWeeklyPair parses the same values again. Checking here
    // makes a malformed prekey fail before a device id is taken or a row is written.
    checkPrekey(weekly, "weekly_prekey", KeyKind::X25519, true);
    checkPrekey(pqWeekly, "pq_weekly_prekey", KeyKind::MlKem768, true);
    // One-time prekeys may come along with the first publication.
    std::vector<PublishedPrekey> classic, pq;
    readOneTimePrekeys(body, &classic, &pq);
    // Everything read from the body has been checked by this point. The device row then goes in
    // ahead of the prekeys, which are stored under its id.
    const int64_t id = nextDeviceId();
    store_->run(
        "INSERT INTO devices(id, user_id, platform, label, created_at, identity_signing_key, identity_agreement_key, "
        "identity_signature) "
        "VALUES (?, ?, ?, NULL, ?, ?, ?, ?)",
        id, userId, platform, now(), signing, agreement, signature);
    storeWeeklyPair(id, weekly, pqWeekly);
    storeOneTimePrekeys(id, classic, pq);
    return id;
}

// Starts or continues a device's session with a fresh token pair. The plain tokens exist only in
// the reply; the table holds their SHA-256 hashes, so refresh has to hash what it receives, prefix
// included, to find the row.
Json Service::issueTokens(const std::string& userId, int64_t deviceId) {
    const std::string access = randomToken("kva_");
    const std::string refresh = randomToken("kvr_");
    const int64_t t = now();
    // Leaves the device with one access token at a time. Refresh rows are left alone on purpose: a
    // spent one must stay findable for the refresh route to notice it being used twice.
    store_->run("DELETE FROM tokens WHERE device_id = ? AND kind = 'access'", deviceId);
    store_->run("INSERT INTO tokens(hash, kind, device_id, user_id, expires_at) VALUES (?, 'access', ?, ?, ?)",
                sha256Hex(access), deviceId, userId, t + accessTtlMs_);
    store_->run("INSERT INTO tokens(hash, kind, device_id, user_id, expires_at) VALUES (?, 'refresh', ?, ?, ?)",
                sha256Hex(refresh), deviceId, userId, t + refreshTtlMs_);
    Json out = Json::object();
    out["user_id"] = userId;
    out["device_id"] = deviceId;
    out["access_token"] = access;
    out["refresh_token"] = refresh;
    // Integer division rounds down, so the client is never told a longer life than the row has:
    // 1500 ms is reported as 1 second.
    out["expires_in_seconds"] = accessTtlMs_ / 1000;
    return out;
}

// Signs one device out and drops the keys and queued deliveries held for it. The owner is part of
// the WHERE clause, so an id belonging to another user changes nothing.
void Service::revokeDevice(const std::string& userId, int64_t deviceId, const std::string& reason) {
    store_->run(
        "UPDATE devices SET revoked_at = ?, voip_push_token = NULL WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
        now(), deviceId, userId);
    // Zero changed rows means the device is unknown, foreign or already revoked, and returning
    // here keeps a repeated call from announcing it again. The count belongs to the UPDATE, so it
    // must be read before another statement runs.
    if (store_->changes() == 0) return;
    // Refresh rows stay so a later refresh learns "DEVICE_REVOKED".
    store_->run("DELETE FROM tokens WHERE device_id = ? AND kind = 'access'", deviceId);
    store_->run("DELETE FROM one_time_prekeys WHERE device_id = ?", deviceId);
    store_->run("DELETE FROM weekly_prekeys WHERE device_id = ?", deviceId);
    store_->run("DELETE FROM deliveries WHERE device_id = ?", deviceId);
    fx_.closeDevices.push_back({deviceId, reason});
    fx_.presenceChanged.insert(userId);
    // Comes after revoked_at is set, so the device list sent out is read from the changed state.
    announceDevices(userId);
}

// Tells the user's own devices and those of their contacts which devices the user now has. The
// payload is built once, so all recipients get the same message_id. With two own devices and one
// contact who has three, five events are emitted.
void Service::announceDevices(const std::string& userId) {
    Json payload = Json::object();
    payload["user_id"] = userId;
    payload["active_devices"] = activeDevices(userId);
    payload["message_id"] = newUuid();
    // A set keeps the user from being notified twice should the contact list already contain them.
    std::set<std::string> audience = contactsOf(userId);
    audience.insert(userId);
    for (const std::string& u : audience) {
        for (int64_t d : activeDevices(u)) emitDurable(d, "device_changed", payload);
    }
}

// Installs the account routes. Sign-up runs register, issueCode, verify, registerDevice,
// issueTokens; sign-in goes straight to the last two once the password and device limit are
// settled. The handlers capture this, so the service must outlive the routes.
void Service::registerAuthRoutes() {
    // Static, so the pattern is compiled once and the handlers can use it without capturing it.
    // Names are lowered before matching: "Ann_1" is tested, and stored, as "ann_1".
    static const std::regex usernameRule("^[a-z0-9_]{3,20}$");

    addRoute("POST", "/v1/auth/register", Access::Public, [this](Ctx& c) -> std::optional<Json> {
        const Json& b = c.body;
        // Each field gets its own try block so one reply can name all the bad ones. A missing
        // address together with a five-character password yields two entries, where a single block
        // would stop at the first.
        Json fields = Json::object();
        std::string email, username, password;
        try {
            email = readEmail(b);
            if (!plausibleEmail(email)) fields["email"] = "Enter a valid email address.";
        } catch (const ApiError&) {
            fields["email"] = "Enter a valid email address.";
        }
        try {
            username = lower(trimmed(reqString(b, "username", 64)));
            if (!std::regex_match(username, usernameRule)) fields["username"] = "3–20 characters: a–z, 0–9 and _.";
        } catch (const ApiError&) {
            fields["username"] = "3–20 characters: a–z, 0–9 and _.";
        }
        try {
            password = reqString(b, "password", 1024);
            checkPassword("password", password);
        } catch (const ApiError&) {
            fields["password"] = "At least 8 characters.";
        }
        if (!fields.empty())
            throw ApiError(400, "VALIDATION_FAILED", "some fields are not valid", Json{{"fields", fields}});

        // This counter is separate from attempts_left and outlives the pending row, so asking for
        // a new code does not wipe out earlier wrong guesses.
        if (auto wait = limits_.blocked("signup_failures", email, now()))
            throw waitError(429, "SIGNUP_BLOCKED", "too many wrong codes for this address", *wait);
        if (store_->one("SELECT 1 FROM users WHERE email = ?", email))
            throw ApiError(409, "EMAIL_REGISTERED", "that address already has an account");
        if (store_->one("SELECT 1 FROM users WHERE username = ?", username))
            throw ApiError(409, "USERNAME_TAKEN", "that user name is taken");
        const int64_t t = now();
        // An unexpired sign-up reserves its user name against other addresses. Excluding the
        // caller's own address lets the same person register again, and an expired reservation no
        // longer counts. Adding 999 before dividing rounds the wait up: 1500 ms becomes 2 seconds
        // and 1 ms becomes 1, so a client that waits as told is not early.
        if (auto other = store_->one("SELECT expires_at FROM pending_codes WHERE purpose = 'signup' AND username = ? "
                                     "AND email <> ? AND expires_at > ?",
                                     username, email, t))
            throw waitError(409, "USERNAME_PENDING", "someone is signing up with that user name",
                            (other->i64(0) - t + 999) / 1000);
        if (auto mine =
                store_->one("SELECT resend_at FROM pending_codes WHERE purpose = 'signup' AND email = ?", email)) {
            if (mine->i64(0) > t)
                throw waitError(429, "REGISTER_COOLDOWN", "a code was sent just now", (mine->i64(0) - t + 999) / 1000);
        }
        int64_t expiresIn = 0, resendAfter = 0;
        // The password is hashed now and only the hash waits in the pending row; verify copies it
        // into the new account, so the client need not send the password again.
        issueCode("signup", email, username, hashPassword(password), &expiresIn, &resendAfter);
        return Json{{"expires_in_seconds", expiresIn}, {"resend_after_seconds", resendAfter}};
    });

    addRoute(
        "POST", "/v1/auth/verify", Access::Public,
        [this](Ctx& c) -> std::optional<Json> {
            const Json& b = c.body;
            const std::string email = readEmail(b);
            const std::string code = trimmed(reqString(b, "code", 32));
            const int64_t t = now();
            // Columns are read by position below: 0 user name, 1 password hash, 2 code hash, 3
            // expiry, 4 attempts left. Reordering the SELECT means changing those reads.
            auto pending = store_->one(
                "SELECT username, password_hash, code_hash, expires_at, attempts_left FROM pending_codes WHERE purpose "
                "= 'signup' AND email = ?",
                email);
            if (!pending) throw ApiError(404, "SIGNUP_NOT_FOUND", "no sign-up is waiting for this address");
            if (auto wait = limits_.blocked("signup_failures", email, t))
                throw waitError(429, "SIGNUP_BLOCKED", "too many wrong codes for this address", *wait);
            // A code is already dead at its exact expiry time. The row is left in place, and a new
            // registration for the address overwrites it.
            if (pending->i64(3) <= t)
                throw ApiError(410, "VERIFY_CODE_EXPIRED", "the code has expired; ask for a new one");
            // Hashes are compared, in constant time, so the time taken does not hint at how much
            // matched. A wrong code costs twice: one of this code's attempts and one failure
            // against the address.
            if (!constantTimeEqual(codeHash(email, code), pending->str(2))) {
                limits_.hit("signup_failures", email, t);
                const int64_t left = pending->i64(4) - 1;
                if (left <= 0) {
                    store_->run("DELETE FROM pending_codes WHERE purpose = 'signup' AND email = ?", email);
                    // Wrapped in CommitThenRefuse, unlike the plain refusals above, because this
                    // path has just changed the table and the change has to survive the error.
                    // Without that, the spent attempt could be undone and guessing would have no
                    // end.
                    throw CommitThenRefuse{
                        ApiError(410, "VERIFY_CODE_DESTROYED", "too many wrong codes; this sign-up was cancelled")};
                }
                store_->run("UPDATE pending_codes SET attempts_left = ? WHERE purpose = 'signup' AND email = ?", left,
                            email);
                throw CommitThenRefuse{
                    ApiError(400, "VERIFY_CODE_WRONG", "that code is not right", Json{{"attempts_remaining", left}})};
            }
            const std::string username = pending->str(0);
            // Register asked the same questions, but up to 15 minutes may have passed since, so
            // both are asked again just before the insert.
            if (store_->one("SELECT 1 FROM users WHERE email = ?", email))
                throw ApiError(409, "EMAIL_REGISTERED", "that address already has an account");
            if (store_->one("SELECT 1 FROM users WHERE username = ?", username))
                throw ApiError(409, "USERNAME_TAKEN", "that user name is taken");
            const std::string userId = newUuid();
            // New accounts show their picture to friends only, as the client assumes.
            store_->run(
                "INSERT INTO users(id, email, username, password_hash, avatar_visibility, created_at) VALUES (?, ?, ?, "
                "?, 'friends', ?)",
                userId, email, username, pending->str(1), t);
            const int64_t deviceId = registerDevice(userId, b);
            // Makes the code single-use: a second verify with it finds no pending row.
            store_->run("DELETE FROM pending_codes WHERE purpose = 'signup' AND email = ?", email);
            limits_.clear("signup_failures", email);
            Json out = issueTokens(userId, deviceId);
            out["username"] = username;
            logLine("account created and device " + std::to_string(deviceId) + " admitted");
            return out;
        },
        256 * 1024);

    addRoute(
        "POST", "/v1/auth/login", Access::Public,
        [this](Ctx& c) -> std::optional<Json> {
            const Json& b = c.body;
            const std::string email = readEmail(b);
            const std::string password = reqString(b, "password", 1024);
            // The upper bound matches the highest id nextDeviceId can issue. Both an absent value
            // and 0 mean that no device was chosen for removal.
            const auto revokeId = optInt(b, "revoke_device_id", 0, 4294967295LL);
            // The device keys are checked before any account fact is revealed.
            reqString(b, "platform", 32);
            checkEncodedKey(b, "identity_signing_key", KeyKind::Ed25519);
            checkEncodedKey(b, "identity_agreement_key", KeyKind::X25519);
            checkSignature(b, "identity_signature");
            checkPrekey(requireMember(b, "weekly_prekey"), "weekly_prekey", KeyKind::X25519, true);
            checkPrekey(requireMember(b, "pq_weekly_prekey"), "pq_weekly_prekey", KeyKind::MlKem768, true);

            auto user = store_->one(
                "SELECT id, password_hash, username FROM users WHERE email = ? AND deleted_at IS NULL", email);
            if (!user) throw ApiError(404, "ACCOUNT_NOT_FOUND", "no account has this address");
            const std::string userId = user->str(0);
            const int64_t t = now();
            // Tested before the password, so during a block even the right password is refused and
            // no hashing work is done.
            if (auto wait = limits_.blocked("login_failures", userId, t))
                throw waitError(429, "LOGIN_BLOCKED", "too many wrong passwords; try again later", *wait);
            if (!verifyPassword(user->str(1), password)) {
                limits_.hit("login_failures", userId, t);
                throw ApiError(403, "INVALID_PASSWORD", "the password is not right");
            }
            limits_.clear("login_failures", userId);
            // Placed after the password check, so someone without the password does not learn that
            // the account is suspended.
            requireNotSuspended(userId);
            // Runs the query anew on each call, which matters because a revocation below changes
            // the answer.
            auto activeRows = [&] {
                return store_->all(
                    "SELECT id, platform, label, created_at FROM devices WHERE user_id = ? AND revoked_at IS NULL "
                    "ORDER BY created_at, id",
                    userId);
            };
            auto limitDetails = [&](const std::vector<Row>& devices) {
                Json rows = Json::array();
                for (const Row& d : devices) rows.push_back(deviceRowJson(d, 0));
                Json details = Json::object();
                details["limit"] = deviceLimit_;
                details["active_devices"] = rows;
                return details;
            };
            // Lets a full account swap a device in one request. With a limit of 3 and three active
            // devices, naming a valid one leaves two, and the new device makes three again. An id
            // that is not active here is ignored when there is room anyway.
            if (revokeId && *revokeId > 0) {
                if (store_->one("SELECT 1 FROM devices WHERE id = ? AND user_id = ? AND revoked_at IS NULL", *revokeId,
                                userId)) {
                    revokeDevice(userId, *revokeId, "revoked");
                } else if (auto devices = activeRows(); static_cast<int64_t>(devices.size()) >= deviceLimit_) {
                    // A stale or foreign choice: the caller gets the devices as they stand now to choose again.
                    throw ApiError(409, "REVOKE_DEVICE_INVALID", "that device is not signed in on this account",
                                   limitDetails(devices));
                }
            }
            // Read after the optional revocation so that the freed place counts.
            auto devices = activeRows();
            if (static_cast<int64_t>(devices.size()) >= deviceLimit_)
                throw ApiError(409, "DEVICE_LIMIT_REACHED", "this account is signed in on too many devices",
                               limitDetails(devices));
            const int64_t deviceId = registerDevice(userId, b);
            Json out = issueTokens(userId, deviceId);
            out["username"] = user->str(2);
            fx_.presenceChanged.insert(userId);
            // A sign-in that also revoked a device announces twice, once after the removal and
            // once more with the new device in place.
            announceDevices(userId);
            logLine("device " + std::to_string(deviceId) + " signed in");
            return out;
        },
        256 * 1024);

    addRoute("POST", "/v1/auth/refresh", Access::Public, [this](Ctx& c) -> std::optional<Json> {
        const std::string token = reqString(c.body, "refresh_token", 512);
        // Joined to the device so one read answers all the checks below. By position: 0 user, 1
        // device, 2 expiry, 3 time of use, 4 time of revocation.
        auto row = store_->one(
            "SELECT t.user_id, t.device_id, t.expires_at, t.used_at, d.revoked_at FROM tokens t JOIN devices d ON d.id "
            "= t.device_id "
            "WHERE t.hash = ? AND t.kind = 'refresh'",
            sha256Hex(token));
        if (!row) throw ApiError(401, "SESSION_EXPIRED", "the session has ended; sign in again");
        const int64_t deviceId = row->i64(1);
        if (!row->isNull(4)) throw ApiError(401, "DEVICE_REVOKED", "this device was signed out");
        // Tested before expiry, so a spent token ends the session even when its own lifetime is
        // over. If R1 was exchanged for R2 and R1 comes back, R2 and the current access token go
        // as well. The device row itself is not revoked.
        if (!row->isNull(3)) {
            // A spent refresh token came back: someone holds a copy. End the device's session.
            store_->run("DELETE FROM tokens WHERE device_id = ?", deviceId);
            logLine("a spent refresh token was presented again; the session of device " + std::to_string(deviceId) +
                    " ended");
            throw CommitThenRefuse{ApiError(401, "SESSION_EXPIRED", "the session has ended; sign in again")};
        }
        if (row->i64(2) <= now()) throw ApiError(401, "SESSION_EXPIRED", "the session has ended; sign in again");
        // Marked as used rather than deleted; the mark is what lets the branch above recognise a
        // second use.
        store_->run("UPDATE tokens SET used_at = ? WHERE hash = ?", now(), sha256Hex(token));
        return issueTokens(row->str(0), deviceId);
    });

    addRoute("POST", "/v1/auth/password/forgot", Access::Public, [this](Ctx& c) -> std::optional<Json> {
        const std::string email = readEmail(c.body);
        if (!store_->one("SELECT 1 FROM users WHERE email = ? AND deleted_at IS NULL", email))
            throw ApiError(404, "ACCOUNT_NOT_FOUND", "no account has this address");
        const int64_t t = now();
        if (auto mine =
                store_->one("SELECT resend_at FROM pending_codes WHERE purpose = 'reset' AND email = ?", email)) {
            if (mine->i64(0) > t)
                throw waitError(429, "FORGOT_COOLDOWN", "a code was sent just now", (mine->i64(0) - t + 999) / 1000);
        }
        int64_t expiresIn = 0, resendAfter = 0;
        // No user name or password hash is stored, since the account exists and the new password
        // arrives together with the code.
        issueCode("reset", email, std::nullopt, std::nullopt, &expiresIn, &resendAfter);
        return Json{{"expires_in_seconds", expiresIn}, {"resend_after_seconds", resendAfter}};
    });

    addRoute("POST", "/v1/auth/password/reset", Access::Public, [this](Ctx& c) -> std::optional<Json> {
        const std::string email = readEmail(c.body);
        const std::string code = trimmed(reqString(c.body, "code", 32));
        const std::string password = reqString(c.body, "password", 1024);
        // Checked before the code is looked at, so a password of the wrong length does not use up
        // an attempt.
        checkPassword("password", password);
        auto pending = store_->one(
            "SELECT code_hash, expires_at, attempts_left FROM pending_codes WHERE purpose = 'reset' AND email = ?",
            email);
        if (!pending) throw ApiError(404, "RESET_NOT_FOUND", "no live code for this address");
        if (pending->i64(1) <= now()) throw ApiError(410, "RESET_CODE_EXPIRED", "the code has expired");
        // Follows the same five-guess countdown as verify, with the lowered count or the deletion
        // kept through CommitThenRefuse, but records no failure in limits_.
        if (!constantTimeEqual(codeHash(email, code), pending->str(0))) {
            const int64_t left = pending->i64(2) - 1;
            if (left <= 0) {
                store_->run("DELETE FROM pending_codes WHERE purpose = 'reset' AND email = ?", email);
                throw CommitThenRefuse{
                    ApiError(410, "RESET_CODE_DESTROYED", "too many wrong codes; this code was cancelled")};
            }
            store_->run("UPDATE pending_codes SET attempts_left = ? WHERE purpose = 'reset' AND email = ?", left,
                        email);
            throw CommitThenRefuse{
                ApiError(400, "RESET_CODE_WRONG", "that code is not right", Json{{"attempts_remaining", left}})};
        }
        // The account may have been deleted after the code was issued, so it is looked up again
        // before the password is replaced.
        auto user = store_->one("SELECT id FROM users WHERE email = ? AND deleted_at IS NULL", email);
        if (!user) throw ApiError(404, "ACCOUNT_NOT_FOUND", "no account has this address");
        store_->run("UPDATE users SET password_hash = ? WHERE id = ?", hashPassword(password), user->str(0));
        store_->run("DELETE FROM pending_codes WHERE purpose = 'reset' AND email = ?", email);
        // The account's signed-in devices stay signed in, as the reset screen tells the user.
        limits_.clear("login_failures", user->str(0));
        return std::nullopt;
    });

    addRoute("POST", "/v1/auth/password/change", Access::User, [this](Ctx& c) -> std::optional<Json> {
        const std::string current = reqString(c.body, "current_password", 1024);
        const std::string next = reqString(c.body, "new_password", 1024);
        checkPassword("new_password", next);
        const int64_t t = now();
        // Uses its own counter, so mistakes made here do not lock the user out of signing in
        // elsewhere.
        if (auto wait = limits_.blocked("password_failures", c.me().userId, t))
            throw waitError(429, "PASSWORD_BLOCKED", "too many wrong passwords; try again later", *wait);
        auto user = store_->one("SELECT password_hash FROM users WHERE id = ?", c.me().userId);
        // A missing user row is handled as a wrong password, which also keeps user->str(0) from
        // being read on an empty result.
        if (!user || !verifyPassword(user->str(0), current)) {
            limits_.hit("password_failures", c.me().userId, t);
            // Asked again after the hit, so the very attempt that reaches the limit is answered
            // with the waiting time instead of a plain 403.
            if (auto wait = limits_.blocked("password_failures", c.me().userId, t))
                throw waitError(429, "PASSWORD_BLOCKED", "too many wrong passwords; try again later", *wait);
            throw ApiError(403, "PASSWORD_INCORRECT", "the current password is not right");
        }
        store_->run("UPDATE users SET password_hash = ? WHERE id = ?", hashPassword(next), c.me().userId);
        limits_.clear("password_failures", c.me().userId);
        return std::nullopt;
    });
}

}  // namespace kavru::devservice
