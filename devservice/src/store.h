// SQLite storage of the development service: one connection on the service
// thread, cached prepared statements, bound parameters only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kavru::devservice {

// First alternative of Value, so a default-constructed Value is NULL. It also serves as an
// argument that binds NULL.
struct Null {};
using Value = std::variant<Null, int64_t, double, std::string>;

// Holds copies of the column values, so it stays valid after its statement is reset or run again.
class Row {
public:
    explicit Row(std::vector<Value> v) : values_(std::move(v)) {}
    bool isNull(size_t i) const { return std::holds_alternative<Null>(values_.at(i)); }
    int64_t i64(size_t i) const;
    std::string str(size_t i) const;  // "" for NULL
    std::optional<std::string> optStr(size_t i) const;
    std::optional<int64_t> optI64(size_t i) const;
    size_t size() const { return values_.size(); }

private:
    std::vector<Value> values_;
};

class Store {
public:
    // path empty: a private in-memory database.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void exec(const std::string& sql);  // schema and pragmas only, never with outside input

    // Binds the arguments to the ? marks in order and discards any rows the statement returns.
    template <class... A>
    void run(const char* sql, const A&... args) {
        auto* s = prepare(sql);
        bindAll(s, args...);
        stepDone(s, sql);
    }
    // Reads the whole result before returning, so a caller can loop over it and run other queries,
    // even the same one, inside the loop.
    template <class... A>
    std::vector<Row> all(const char* sql, const A&... args) {
        auto* s = prepare(sql);
        bindAll(s, args...);
        return collect(s, sql);
    }
    // Fetches every matching row through all() and keeps the first, so a query that can match many
    // should carry its own LIMIT.
    template <class... A>
    std::optional<Row> one(const char* sql, const A&... args) {
        auto rows = all(sql, args...);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    }
    // Counts rows for the latest INSERT, UPDATE or DELETE on the connection, so read it before the
    // next write. An UPDATE counts matched rows even if their values stay the same.
    int64_t changes() const { return sqlite3_changes64(db_); }
    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return !sqlite3_get_autocommit(db_); }

private:
    sqlite3_stmt* prepare(const char* sql);
    void stepDone(sqlite3_stmt* s, const char* sql);
    std::vector<Row> collect(sqlite3_stmt* s, const char* sql);

    void bindOne(sqlite3_stmt* s, int i, Null);
    void bindInt(sqlite3_stmt* s, int i, int64_t v);
    // Takes bool and all integer widths; the constraint keeps pointers and optionals on their own
    // overloads.
    template <class T>
    requires std::is_integral_v<T>
    void bindOne(sqlite3_stmt* s, int i, T v) { bindInt(s, i, static_cast<int64_t>(v)); }
    void bindOne(sqlite3_stmt* s, int i, const std::string& v);
    // v must not be null, as a std::string is built from it.
    void bindOne(sqlite3_stmt* s, int i, const char* v) { bindOne(s, i, std::string(v)); }
    void bindOne(sqlite3_stmt* s, int i, const std::optional<std::string>& v);
    void bindOne(sqlite3_stmt* s, int i, const std::optional<int64_t>& v);
    void bindOne(sqlite3_stmt* s, int i, const std::optional<bool>& v) {
        if (v)
            bindInt(s, i, *v ? 1 : 0);
        else
            bindOne(s, i, Null{});
    }

    template <class... A>
    void bindAll(sqlite3_stmt* s, const A&... args) {
        // SQLite numbers parameters from 1, and the comma fold runs left to right, so the first
        // argument gets 1 and the second 2.
        int i = 1;
        (void)s;
        (void)i;
        (bindOne(s, i++, args), ...);
    }

    sqlite3* db_ = nullptr;
    // Keyed by the pointer, not the text. Pass string literals: a buffer refilled with other SQL
    // at the same address would get the old statement back.
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// Creates the tables when missing.
void createSchema(Store& store);
// createSchema does not call this one or the next two.
void createAttachmentSchema(Store& store);
void createPictureSchema(Store& store);
void createReportSchema(Store& store);
// The tables of community servers, channels and bots (createSchema calls it).
void createCommunitySchema(Store& store);

}  // namespace kavru::devservice
