#pragma once

// A thin layer over one SQLite connection: statements with positional "?"
// parameters, rows read by column name, nested transactions as savepoints,
// and the change announcements (table names) collected until commit.
//
// A `Conn` belongs to the database worker thread; nothing here is
// thread-safe by itself.

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavru::storage {

using Blob = std::vector<uint8_t>;

// A value bound to or read from SQL: NULL, integer, real, text or bytes.
using SqlValue = std::variant<std::monostate, int64_t, double, QString, Blob>;

inline SqlValue sqlNull() {
    return SqlValue{};
}

// An error reported by SQLite, with its extended result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int extendedCode, const std::string& message);
    int extendedCode() const { return code_; }
    int primaryCode() const { return code_ & 0xff; }
    bool isBusy() const;        // SQLITE_BUSY and its extended codes
    bool isConstraint() const;  // SQLITE_CONSTRAINT and its extended codes

private:
    int code_;
};

// A refused write or an unreadable row, found before or after SQL ran
// (missing required columns, NULL in a NOT NULL column, bad stored value).
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Quotes an identifier with SQLite's own quoting ("%w": doubled quotes).
QString quoteIdentifier(const QString& name);

class Conn;

// One prepared statement in use. Reset and unbound when destroyed.
class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, const SqlValue& value);  // 1-based
    Statement& bindAll(const std::vector<SqlValue>& values);

    // Steps once; true while a row is available.
    bool step();
    // Runs to completion; answers the number of rows changed.
    int64_t run();

    int columnCount() const;
    int columnIndex(const char* name) const;  // -1 when absent
    bool isNull(int col) const;
    bool isNull(const char* name) const { return isNull(requireColumn(name)); }
    int64_t integer(int col) const;
    int64_t integer(const char* name) const { return integer(requireColumn(name)); }
    double real(int col) const;
    double real(const char* name) const { return real(requireColumn(name)); }
    QString text(int col) const;
    QString text(const char* name) const { return text(requireColumn(name)); }
    Blob blob(int col) const;
    Blob blob(const char* name) const { return blob(requireColumn(name)); }
    SqlValue value(int col) const;

    std::optional<int64_t> optInteger(const char* name) const;
    std::optional<QString> optText(const char* name) const;
    std::optional<Blob> optBlob(const char* name) const;
    std::optional<double> optReal(const char* name) const;

    int requireColumn(const char* name) const;

    // Column positions already looked up, by the name's address (names
    // are literals, so one row after another, and one use of a cached
    // statement after another, asks with the same pointer); a hit is
    // checked against the column's name before it is used.
    using Positions = std::vector<std::pair<const char*, int>>;

private:
    friend class Conn;
    struct Cached;
    Statement(Conn* conn, sqlite3_stmt* stmt, Cached* cached, QString sql);
    void check(int rc) const;

    Conn* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    Cached* cached_ = nullptr;  // the connection's cache entry, if the statement is kept there
    QString sql_;
    mutable Positions ownPositions_;  // for a statement that is not kept
    Positions* positions_ = &ownPositions_;
};

// A statement the connection keeps prepared between uses.
struct Statement::Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
    Positions positions;
};

// The connection handle a transaction closure receives.
class Conn {
public:
    // Takes ownership of the raw connection.
    explicit Conn(sqlite3* db);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    sqlite3* raw() const { return db_; }

    // Runs one or more statements without parameters.
    void exec(const QString& sql);
    // Prepares (from a cache of statements) and binds the parameters.
    Statement prepare(const QString& sql, const std::vector<SqlValue>& params = {});
    // Runs one statement; answers the number of rows changed.
    int64_t execute(const QString& sql, const std::vector<SqlValue>& params = {});
    // Reads each row of one statement.
    void select(const QString& sql, const std::vector<SqlValue>& params,
                const std::function<void(const Statement&)>& onRow);
    // The first column of the first row, or nothing.
    std::optional<int64_t> scalarInt(const QString& sql, const std::vector<SqlValue>& params = {});
    std::optional<QString> scalarText(const QString& sql, const std::vector<SqlValue>& params = {});

    int64_t lastInsertRowid() const;
    int64_t changes() const;

    // Transactions: BEGIN (deferred) at the outermost level, a savepoint
    // inside a running one. The closure's exception rolls back (to the
    // savepoint) and propagates unchanged.
    template <class F>
    auto transaction(F&& fn) -> decltype(fn(*this)) {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(fn(*this))>) {
                fn(*this);
                commit();
            } else {
                auto result = fn(*this);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }
    bool inTransaction() const { return !frames_.empty(); }
    int depth() const { return static_cast<int>(frames_.size()); }

    // Announces a change of a table: delivered to watchers after the
    // outermost transaction commits, dropped when it rolls back; outside
    // a transaction it is delivered when the current worker job ends.
    void announce(const QString& table);
    // Takes the announcements that are ready for delivery.
    std::set<QString> takeCommittedAnnouncements();
    // Drops everything not yet committed (used after a failed job).
    void dropPendingAnnouncements();
    // Rolls back a transaction a job left open (a job that ran "BEGIN"
    // itself and failed), so the next job starts clean.
    void abandonOpenTransaction();

    // Schema version (SQLite's user version).
    int userVersion();
    void setUserVersion(int version);

    // Releases every cached statement (before closing).
    void clearStatementCache();

private:
    friend class Statement;
    void begin();
    void commit();
    void rollback();
    [[noreturn]] void fail(int rc, const std::string& context) const;

    sqlite3* db_ = nullptr;
    // Prepared statements by their text (no conversion to look one up).
    std::unordered_map<QString, Statement::Cached> cache_;
    std::vector<std::set<QString>> frames_;  // announcements per transaction level
    std::set<QString> committed_;
    int savepointSeq_ = 0;
};

}  // namespace kavru::storage
