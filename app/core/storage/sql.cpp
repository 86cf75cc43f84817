/*
 * Wraps one SQLite connection so that callers pass SQL text and typed values and get rows, change
 * counts or exceptions back. Conn::prepare() hands out a Statement, either borrowed from the
 * connection's cache or owned by that Statement alone, and the Statement's destructor returns or
 * finalizes it. Conn::execute(), select() and the scalar readers are built on that pair, while
 * exec() goes straight to SQLite. Transaction levels live in frames_, one set of announced tables
 * per level, and a set moves outward only as its level commits. A Statement keeps pointers into
 * its Conn, so it must be destroyed first.
 */
#include "core/storage/sql.h"

#include <sqlite3.h>

#include <cstring>

namespace kavru::storage {

SqliteError::SqliteError(int extendedCode, const std::string& message)
    : std::runtime_error(message), code_(extendedCode) {}

// Extended codes keep the primary code in their low byte, so comparing that byte covers the whole
// family: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
bool SqliteError::isBusy() const {
    return primaryCode() == SQLITE_BUSY;
}
bool SqliteError::isConstraint() const {
    return primaryCode() == SQLITE_CONSTRAINT;
}

// A name such as a"b comes back as "a""b", outer quotes included, ready to be pasted into SQL text
// where a parameter is not allowed.
QString quoteIdentifier(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    char* quoted = sqlite3_mprintf("\"%w\"", utf8.constData());
    if (!quoted) throw std::bad_alloc();
    QString out = QString::fromUtf8(quoted);
    sqlite3_free(quoted);
    return out;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Conn* conn, sqlite3_stmt* stmt, Cached* cached, QString sql)
    : conn_(conn), stmt_(stmt), cached_(cached), sql_(std::move(sql)) {
    if (cached_) positions_ = &cached_->positions;
}

// The position list must be chosen anew: copying the pointer would leave an uncached statement
// pointing at the list inside the moved-from object. Clearing the other's stmt_ turns its
// destructor into a no-op, so the handle is released once.
Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_),
      stmt_(other.stmt_),
      cached_(other.cached_),
      sql_(std::move(other.sql_)),
      ownPositions_(std::move(other.ownPositions_)) {
    positions_ = cached_ ? &cached_->positions : &ownPositions_;
    other.stmt_ = nullptr;
    other.cached_ = nullptr;
}

// Resetting ends a read that stopped before its last row, which would otherwise keep the statement
// active. Clearing inUse then lets prepare() hand the same handle out again.
Statement::~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (cached_) {
        cached_->inUse = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) conn_->fail(rc, sql_.toStdString());
}

Statement& Statement::bind(int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (auto* i = std::get_if<int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else if (auto* s = std::get_if<QString>(&value)) {
        const QByteArray utf8 = s->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8 is
        // gone when this branch ends.
        rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* b = std::get_if<Blob>(&value)) {
        static const uint8_t empty = 0;
        // A null pointer would bind NULL, and an empty vector may return one from data(). The
        // address of a static byte with length 0 binds a zero-length blob instead.
        rc = sqlite3_bind_blob64(stmt_, index, b->empty() ? &empty : b->data(), static_cast<sqlite3_uint64>(b->size()),
                                 SQLITE_TRANSIENT);
    }
    check(rc);
    return *this;
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
    // SQL parameters count from 1, so values[0] goes to the first "?".
    for (size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values[i]);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_->fail(rc, sql_.toStdString());
}

// Rows the statement yields are discarded. The count is SQLite's for the latest INSERT, UPDATE or
// DELETE, so after other kinds of statement it still describes an earlier one.
int64_t Statement::run() {
    while (step()) {}
    return sqlite3_changes64(conn_->raw());
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

// The comparison is case-sensitive, and when two result columns share a name the leftmost wins.
int Statement::columnIndex(const char* name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(sqlite3_column_name(stmt_, i), name) == 0) return i;
    }
    return -1;
}

int Statement::requireColumn(const char* name) const {
    // This compares addresses, not characters, which keeps repeated reads of the same column
    // cheap. Equal text at another address simply gets its own entry.
    for (auto& [known, pos] : *positions_) {
        if (known != name) continue;
        // The same address may hold another name by now (a name that was
        // not a literal): the position is checked, and looked up again
        // when it does not match.
        if (std::strcmp(sqlite3_column_name(stmt_, pos), name) == 0) return pos;
        const int i = columnIndex(name);
        if (i < 0) throw DataError(std::string("result has no column ") + name);
        pos = i;
        return i;
    }
    const int i = columnIndex(name);
    if (i < 0) throw DataError(std::string("result has no column ") + name);
    // Bounded: names that are not literals must not grow a kept list.
    constexpr std::size_t kMaxPositions = 128;
    // Once the list is full, further names are still found, by a scan of the columns on every
    // call.
    if (positions_->size() < kMaxPositions) positions_->emplace_back(name, i);
    return i;
}

bool Statement::isNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}
int64_t Statement::integer(int col) const {
    return sqlite3_column_int64(stmt_, col);
}
double Statement::real(int col) const {
    return sqlite3_column_double(stmt_, col);
}

QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its byte count.
    const int n = sqlite3_column_bytes(stmt_, col);
    return p ? QString::fromUtf8(p, n) : QString();
}

Blob Statement::blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both become an
    // empty Blob; optBlob() tells them apart by checking the column type first.
    return p ? Blob(p, p + n) : Blob();
}

SqlValue Statement::value(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_NULL:
        return SqlValue{};
    case SQLITE_INTEGER:
        return integer(col);
    case SQLITE_FLOAT:
        return real(col);
    case SQLITE_BLOB:
        return blob(col);
    default:
        return text(col);
    }
}

// Only a NULL value gives nullopt; a column missing from the result still throws DataError.
std::optional<int64_t> Statement::optInteger(const char* name) const {
    const int c = requireColumn(name);
    if (isNull(c)) return std::nullopt;
    return integer(c);
}
std::optional<QString> Statement::optText(const char* name) const {
    const int c = requireColumn(name);
    if (isNull(c)) return std::nullopt;
    return text(c);
}
std::optional<Blob> Statement::optBlob(const char* name) const {
    const int c = requireColumn(name);
    if (isNull(c)) return std::nullopt;
    return blob(c);
}
std::optional<double> Statement::optReal(const char* name) const {
    const int c = requireColumn(name);
    if (isNull(c)) return std::nullopt;
    return real(c);
}

// --------------------------------------------------------------------- Conn

Conn::Conn(sqlite3* db) : db_(db) {}

Conn::~Conn() {
    clearStatementCache();
    if (db_) sqlite3_close_v2(db_);
}

// No Statement borrowed from the cache may be alive here, since its destructor would use the
// finalized handle and the erased entry.
void Conn::clearStatementCache() {
    for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
    cache_.clear();
}

void Conn::fail(int rc, const std::string& context) const {
    const int extended = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    // The connection's extended code is used only if it refines rc. With rc 19 and extended 2067,
    // 2067 & 0xff is 19, so 2067 is reported; if the low bytes differ, rc itself is kept.
    const int code = (extended & 0xff) == (rc & 0xff) ? extended : rc;
    throw SqliteError(code, msg + " (" + std::to_string(code) + ") in: " + context.substr(0, 200));
}

void Conn::exec(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        // The message has been copied into msg by now, so SQLite's buffer can be released; freeing
        // null is harmless.
        sqlite3_free(err);
        const int extended = sqlite3_extended_errcode(db_);
        throw SqliteError((extended & 0xff) == (rc & 0xff) ? extended : rc,
                          msg + " in: " + utf8.left(200).toStdString());
    }
}

Statement Conn::prepare(const QString& sql, const std::vector<SqlValue>& params) {
    sqlite3_stmt* stmt = nullptr;
    Statement::Cached* cached = nullptr;
    auto it = cache_.find(sql);
    // An entry in use, for example when a select() callback runs the same SQL again, is not
    // shared, as resetting it would disturb the outer loop. The inner call gets an uncached
    // statement of its own.
    if (it != cache_.end() && !it->second.inUse) {
        cached = &it->second;
        stmt = cached->stmt;
    } else {
        // Statements built per call (a list of "?" per id) would fill the
        // cache without being reused; past a bound they are not kept.
        constexpr size_t kMaxCached = 256;
        const bool cacheable = it == cache_.end() && cache_.size() < kMaxCached;
        const QByteArray utf8 = sql.toUtf8();
        // Only the first statement in the text is compiled, as the tail is not requested; text
        // holding several belongs in exec().
        const int rc = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()),
                                          cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
        if (rc != SQLITE_OK) fail(rc, utf8.toStdString());
        if (!stmt) throw DataError("empty statement: " + utf8.toStdString());
        // The Statement keeps this address. Elements of an unordered_map stay in place when it
        // grows, so later insertions do not invalidate it.
        if (cacheable) cached = &cache_.emplace(sql, Statement::Cached{stmt, false, {}}).first->second;
    }
    // Marked before binding: if bindAll() throws, the destructor of s clears the flag again.
    if (cached) cached->inUse = true;
    Statement s(this, stmt, cached, sql);
    s.bindAll(params);
    return s;
}

int64_t Conn::execute(const QString& sql, const std::vector<SqlValue>& params) {
    return prepare(sql, params).run();
}

void Conn::select(const QString& sql, const std::vector<SqlValue>& params,
                  const std::function<void(const Statement&)>& onRow) {
    Statement s = prepare(sql, params);
    while (s.step()) onRow(s);
}

std::optional<int64_t> Conn::scalarInt(const QString& sql, const std::vector<SqlValue>& params) {
    Statement s = prepare(sql, params);
    // No row and a NULL in the first column both give nullopt.
    if (!s.step() || s.isNull(0)) return std::nullopt;
    return s.integer(0);
}

std::optional<QString> Conn::scalarText(const QString& sql, const std::vector<SqlValue>& params) {
    Statement s = prepare(sql, params);
    if (!s.step() || s.isNull(0)) return std::nullopt;
    return s.text(0);
}

int64_t Conn::lastInsertRowid() const {
    return sqlite3_last_insert_rowid(db_);
}
int64_t Conn::changes() const {
    return sqlite3_changes64(db_);
}

void Conn::begin() {
    if (frames_.empty()) {
        execute(QStringLiteral("BEGIN"));
    } else {
        // Savepoint numbers follow the depth: the outermost level is BEGIN, the second sp1, the
        // third sp2.
        execute(QStringLiteral("SAVEPOINT sp%1").arg(++savepointSeq_));
    }
    frames_.emplace_back();
}

void Conn::commit() {
    if (frames_.size() == 1) {
        // If COMMIT throws, the frame is still in place, so the rollback() that follows in
        // transaction() sees the outermost level and discards its announcements.
        execute(QStringLiteral("COMMIT"));
        for (const auto& t : frames_.back()) committed_.insert(t);
        frames_.pop_back();
        savepointSeq_ = 0;
    } else {
        execute(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(savepointSeq_));
        auto done = std::move(frames_.back());
        frames_.pop_back();
        --savepointSeq_;
        // The inner level's tables join the enclosing level, which may yet roll back; they become
        // deliverable only at the outermost COMMIT.
        frames_.back().insert(done.begin(), done.end());
    }
}

void Conn::rollback() {
    if (frames_.empty()) return;
    if (frames_.size() == 1) {
        frames_.pop_back();
        savepointSeq_ = 0;
        // A failed COMMIT may already have ended the transaction.
        if (!sqlite3_get_autocommit(db_)) {
            try {
                // A SqliteError escaping from here would replace the exception that transaction()
                // is about to rethrow.
                execute(QStringLiteral("ROLLBACK"));
            } catch (const SqliteError&) {}
        }
    } else {
        const int sp = savepointSeq_--;
        frames_.pop_back();
        // Some errors make SQLite roll back the whole transaction by itself; the savepoint is then
        // gone and naming it would fail.
        if (!sqlite3_get_autocommit(db_)) {
            execute(QStringLiteral("ROLLBACK TO SAVEPOINT sp%1").arg(sp));
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so it must also be
            // released.
            execute(QStringLiteral("RELEASE SAVEPOINT sp%1").arg(sp));
        }
    }
}

void Conn::announce(const QString& table) {
    if (frames_.empty()) {
        committed_.insert(table);
    } else {
        frames_.back().insert(table);
    }
}

std::set<QString> Conn::takeCommittedAnnouncements() {
    // Swapping empties the pending set, so each announcement is handed over once; a table
    // announced three times before that appears as one entry.
    std::set<QString> out;
    out.swap(committed_);
    return out;
}

void Conn::dropPendingAnnouncements() {
    frames_.clear();
}

void Conn::abandonOpenTransaction() {
    frames_.clear();
    savepointSeq_ = 0;
    // Called directly with its result ignored, so this cleanup does not throw as execute() could.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A database whose version was never set reports 0.
int Conn::userVersion() {
    return static_cast<int>(scalarInt(QStringLiteral("PRAGMA user_version")).value_or(0));
}

void Conn::setUserVersion(int version) {
    // PRAGMA takes no parameters; the value is a plain integer.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

}  // namespace kavru::storage
