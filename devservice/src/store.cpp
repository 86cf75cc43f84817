/*
 * Wraps a single SQLite connection for the service and creates its base tables. A query goes
 * through prepare(), which compiles or reuses a statement, then the bindOne overloads, then
 * stepDone() for statements without a result or collect() for rows copied into Row objects.
 * Constraint violations surface as ApiError 409 and other statement failures as ApiError 500,
 * while opening the database and exec() throw std::runtime_error. The connection and the statement
 * cache are shared by every call, so a Store must be opened first, given its schema next, and used
 * from one thread at a time.
 */
#include "store.h"

#include "common.h"

#include <stdexcept>

namespace kavru::devservice {

// Converts rather than checks: a double is cut toward zero (2.9 gives 2, -2.9 gives -2), while
// NULL and text give 0, even text such as "12". An index past the last column throws
// std::out_of_range.
int64_t Row::i64(size_t i) const {
    const Value& v = values_.at(i);
    if (auto p = std::get_if<int64_t>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return static_cast<int64_t>(*p);
    return 0;
}

// Integers come back as decimal text. A double yields an empty string just as NULL does, so a
// floating-point column cannot be read this way.
std::string Row::str(size_t i) const {
    const Value& v = values_.at(i);
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
    return {};
}

// Keeps NULL apart from an empty string, which str() alone cannot do.
std::optional<std::string> Row::optStr(size_t i) const {
    if (isNull(i)) return std::nullopt;
    return str(i);
}

std::optional<int64_t> Row::optI64(size_t i) const {
    if (isNull(i)) return std::nullopt;
    return i64(i);
}

// Reads the connection's latest error text, so call it before another SQLite call on db replaces
// that text.
static void fail(sqlite3* db, const char* what) {
    throw ApiError(500, "INTERNAL", std::string("storage failure: ") + what + ": " + sqlite3_errmsg(db));
}

Store::Store(const std::string& path) {
    // The service uses one connection on one thread: no allocation statistics
    // (each would take a global lock).
    static const bool configured = [] {
        // sqlite3_config is accepted only before the library is initialised, and sqlite3_open_v2
        // below initialises it. The function-local static therefore runs this once, for the first
        // Store.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    // In memory: SQLite's memdb file system behind an ordinary pager. A
    // ":memory:" database walks its whole page cache at every commit, which
    // grows with the data and slows every transaction.
    std::string target = path;
    // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it at the
    // same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (path.empty()) {
        static int counter = 0;
        // A memdb name that starts with a slash is shared by every connection in the process that
        // opens it, so the name has to be unique. The address alone would not do, since a later
        // Store can be built at the same address; the counter ends the first name in "-1" and the
        // next in "-2".
        target = "file:/kavru-devservice-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                 std::to_string(++counter) + "?vfs=memdb";
        // Without URI handling, "?vfs=memdb" would be read as part of a file name.
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(target.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message lives in that
        // handle, so it is copied before the close, and the close happens here because a
        // constructor that throws gets no destructor call.
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open the database: " + msg);
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    // SQLite leaves foreign keys off by default and the setting belongs to the connection; without
    // it the REFERENCES clauses would not be enforced.
    exec("PRAGMA foreign_keys=ON");
    if (!path.empty()) {
        // With a write-ahead log, NORMAL skips the sync at each commit: a power cut may lose the
        // latest commits but does not corrupt the file.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
    } else {
        // The rollback journal stays, only in memory, so ROLLBACK still works; there is no disk to
        // sync.
        exec("PRAGMA journal_mode=MEMORY");
        exec("PRAGMA synchronous=OFF");
        // A negative size counts KiB, so this is 64 MiB.
        exec("PRAGMA cache_size=-65536");
    }
    exec("PRAGMA temp_store=MEMORY");
}

Store::~Store() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [_, s] : cache_) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
}

// Runs every statement in the text in order and stops at the first failure. The error string is
// allocated by SQLite, so it is copied and then freed before the throw.
void Store::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw std::runtime_error("schema statement failed: " + msg);
    }
}

sqlite3_stmt* Store::prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        // A reset keeps the old bindings, so they are cleared too; a parameter left unbound then
        // reads as NULL instead of the previous call's value.
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* s = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept for long. Only the first statement
    // in the text is compiled, so several statements need exec().
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) fail(db_, "prepare");
    cache_.emplace(sql, s);
    return s;
}

void Store::stepDone(sqlite3_stmt* s, const char* sql) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {}
    // Reset before throwing, so that a failed statement does not stay active in the cache and hold
    // its locks.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        // Extended result codes are off by default, so this one value covers unique, foreign key
        // and NOT NULL violations.
        if (rc == SQLITE_CONSTRAINT) throw ApiError(409, "CONFLICT", "the change conflicts with stored data");
        fail(db_, "step");
    }
    (void)sql;
}

std::vector<Row> Store::collect(sqlite3_stmt* s, const char* sql) {
    std::vector<Row> rows;
    int rc;
    const int n = sqlite3_column_count(s);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::vector<Value> values;
        values.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER:
                values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(s, i)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(s, i));
                break;
            case SQLITE_NULL:
                values.emplace_back(Null{});
                break;
            default: {
                // Ask for the text before the byte count, because the text call may convert the
                // value and change its length. Blobs land here too, and an empty one can give a
                // null pointer with length 0. The copy is needed since the pointer dies at the
                // next step.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                values.emplace_back(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, i))));
            }
            }
        }
        rows.emplace_back(std::move(values));
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        if (rc == SQLITE_CONSTRAINT) throw ApiError(409, "CONFLICT", "the change conflicts with stored data");
        fail(db_, "query");
    }
    (void)sql;
    return rows;
}

void Store::bindOne(sqlite3_stmt* s, int i, Null) {
    sqlite3_bind_null(s, i);
}
void Store::bindInt(sqlite3_stmt* s, int i, int64_t v) {
    sqlite3_bind_int64(s, i, v);
}
void Store::bindOne(sqlite3_stmt* s, int i, const std::string& v) {
    // TRANSIENT makes SQLite copy the bytes. The const char* overload passes a temporary string
    // that is gone before the statement is stepped.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void Store::bindOne(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v)
        bindOne(s, i, *v);
    else
        sqlite3_bind_null(s, i);
}
void Store::bindOne(sqlite3_stmt* s, int i, const std::optional<int64_t>& v) {
    if (v)
        bindInt(s, i, *v);
    else
        sqlite3_bind_null(s, i);
}

// IMMEDIATE takes the write lock at once, so a lock conflict shows up here and not at a write
// halfway through. Transactions do not nest: a second begin() throws.
void Store::begin() {
    run("BEGIN IMMEDIATE");
}
// A COMMIT that fails as busy leaves the transaction open, so the caller still has to call
// rollback().
void Store::commit() {
    run("COMMIT");
}
// SQLite ends the transaction itself after some errors, such as a full disk, and a ROLLBACK would
// then fail; hence the check. The result is ignored, so this does not throw and suits error
// handling.
void Store::rollback() {
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Can be run at every start, but IF NOT EXISTS leaves an existing table as it is: a column added
// here does not reach a database file that already has the table.
void createSchema(Store& store) {
    // NULLs do not collide in a UNIQUE index. Many users may lack an email, and deliveries without
    // a message_id can repeat for a device, while a second row with the same device, message_id
    // and sender is refused. AUTOINCREMENT keeps seq from being reused after rows are deleted.
    store.exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id TEXT PRIMARY KEY,
  email TEXT UNIQUE,
  username TEXT UNIQUE,
  password_hash TEXT NOT NULL,
  display_name TEXT,
  bio TEXT,
  avatar TEXT,
  appear_offline INTEGER NOT NULL DEFAULT 0,
  avatar_visibility TEXT NOT NULL DEFAULT 'public',
  created_at INTEGER NOT NULL,
  suspended_reason TEXT,
  suspended_at INTEGER,
  deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS pending_codes(
  purpose TEXT NOT NULL,
  email TEXT NOT NULL,
  username TEXT,
  password_hash TEXT,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  resend_at INTEGER NOT NULL,
  attempts_left INTEGER NOT NULL,
  PRIMARY KEY(purpose, email));
CREATE TABLE IF NOT EXISTS devices(
  id INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  platform TEXT NOT NULL,
  label TEXT,
  created_at INTEGER NOT NULL,
  revoked_at INTEGER,
  identity_signing_key TEXT NOT NULL,
  identity_agreement_key TEXT NOT NULL,
  identity_signature TEXT NOT NULL,
  voip_push_token TEXT);
CREATE INDEX IF NOT EXISTS devices_user_id ON devices(user_id, id);
CREATE TABLE IF NOT EXISTS tokens(
  hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  device_id INTEGER NOT NULL REFERENCES devices(id),
  user_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER);
CREATE INDEX IF NOT EXISTS tokens_device ON tokens(device_id);
CREATE TABLE IF NOT EXISTS weekly_prekeys(
  device_id INTEGER NOT NULL REFERENCES devices(id),
  kind TEXT NOT NULL,
  id INTEGER NOT NULL,
  public_key TEXT NOT NULL,
  signature TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(device_id, kind, id));
CREATE TABLE IF NOT EXISTS one_time_prekeys(
  device_id INTEGER NOT NULL REFERENCES devices(id),
  kind TEXT NOT NULL,
  id INTEGER NOT NULL,
  public_key TEXT,
  signature TEXT,
  consumed_at INTEGER,
  PRIMARY KEY(device_id, kind, id));
CREATE TABLE IF NOT EXISTS conversations(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  created_by TEXT NOT NULL,
  group_name_enc TEXT,
  admin_id TEXT,
  icon TEXT,
  last_activity INTEGER,
  direct_key TEXT UNIQUE);
CREATE TABLE IF NOT EXISTS members(
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL,
  role TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  PRIMARY KEY(conversation_id, user_id));
CREATE INDEX IF NOT EXISTS members_user ON members(user_id);
CREATE INDEX IF NOT EXISTS members_order ON members(conversation_id, joined_at);
CREATE TABLE IF NOT EXISTS invites(
  hash TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  created_by TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS friends(
  user_id TEXT NOT NULL,
  friend_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, friend_id));
CREATE TABLE IF NOT EXISTS friend_requests(
  from_user TEXT NOT NULL,
  to_user TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(from_user, to_user));
CREATE INDEX IF NOT EXISTS friend_requests_to ON friend_requests(to_user);
CREATE TABLE IF NOT EXISTS blocks(
  blocker TEXT NOT NULL,
  blocked TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(blocker, blocked));
CREATE TABLE IF NOT EXISTS deliveries(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id INTEGER NOT NULL,
  message_id TEXT,
  sender TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL,
  payload TEXT NOT NULL,
  durable INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  acked_at INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS deliveries_unique ON deliveries(device_id, message_id, sender);
CREATE INDEX IF NOT EXISTS deliveries_device ON deliveries(device_id, seq);
CREATE TABLE IF NOT EXISTS relayed(
  sender_user TEXT NOT NULL,
  message_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  server_ts INTEGER NOT NULL,
  delivered_receipt INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(sender_user, message_id));
)SQL");
    createCommunitySchema(store);
}

}  // namespace kavru::devservice
