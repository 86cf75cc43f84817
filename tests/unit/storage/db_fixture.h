#pragma once

#include "core/storage/app_database.h"
#include "core/storage/schema.h"
#include "core/storage/typed.h"
#include "core/storage/watches.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace kavru::storage::test {

// A plain second connection to a database file (fixtures, lock holders).
class RawDb {
public:
    explicit RawDb(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        conn_ = std::make_unique<Conn>(db_);
    }
    Conn& conn() { return *conn_; }
    void exec(const QString& sql) { conn_->exec(sql); }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<Conn> conn_;
};

// Text of every CHECK (...) clause in a CREATE statement.
inline QStringList checksOf(const QString& sql) {
    QStringList out;
    qsizetype at = 0;
    while ((at = sql.indexOf(QStringLiteral("CHECK ("), at)) >= 0) {
        qsizetype i = at + 6;
        int depth = 0;
        for (; i < sql.size(); ++i) {
            if (sql[i] == '(') ++depth;
            if (sql[i] == ')' && --depth == 0) break;
        }
        out << sql.mid(at, i - at + 1);
        at = i;
    }
    return out;
}

// The schema as read back through PRAGMA: tables with their columns (type,
// NOT NULL, default, key position), checks, indexes with their columns,
// uniqueness and partial condition, and the user version. With `sorted`,
// lines inside each table are sorted (column order of migrated files differs).
inline QString describeSchema(Conn& c, bool sorted = false) {
    QStringList out;
    out << QStringLiteral("user_version %1").arg(c.userVersion());
    std::vector<std::pair<QString, QString>> tables;
    c.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                            "ORDER BY name"),
             {}, [&](const Statement& s) { tables.emplace_back(s.text(0), s.text(1)); });
    for (const auto& [name, sql] : tables) {
        out << QStringLiteral("table %1").arg(name);
        QStringList lines;
        c.select(QStringLiteral("PRAGMA table_xinfo(%1)").arg(quoteIdentifier(name)), {}, [&](const Statement& s) {
            lines << QStringLiteral("  column %1 %2%3%4%5")
                         .arg(s.text("name"), s.text("type"),
                              s.integer("notnull") ? QStringLiteral(" NOT NULL") : QString(),
                              s.isNull("dflt_value") ? QString() : QStringLiteral(" DEFAULT ") + s.text("dflt_value"),
                              s.integer("pk") ? QStringLiteral(" PK%1").arg(s.integer("pk")) : QString());
        });
        for (const auto& check : checksOf(sql)) lines << QStringLiteral("  check %1").arg(check);
        std::vector<std::pair<QString, QString>> indexes;
        c.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                "AND sql IS NOT NULL ORDER BY name"),
                 {name}, [&](const Statement& s) { indexes.emplace_back(s.text(0), s.text(1)); });
        for (const auto& [index, isql] : indexes) {
            QStringList cols;
            c.select(QStringLiteral("PRAGMA index_info(%1)").arg(quoteIdentifier(index)), {},
                     [&](const Statement& s) { cols << s.text("name"); });
            const qsizetype where = isql.indexOf(QStringLiteral(" WHERE "));
            lines << QStringLiteral("  index %1 (%2)%3%4")
                         .arg(index, cols.join(", "),
                              isql.startsWith(QStringLiteral("CREATE UNIQUE")) ? QStringLiteral(" UNIQUE") : QString(),
                              where >= 0 ? QStringLiteral(" WHERE") + isql.mid(where + 6) : QString());
        }
        if (sorted) lines.sort();
        out << lines;
    }
    return out.join('\n') + '\n';
}

inline QString goldenPath() {
    return QString::fromLocal8Bit(qgetenv("KAVRU_SOURCE_DIR")) +
           QStringLiteral("/tests/unit/storage/golden/schema45.txt");
}

inline QString readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

inline QString sortedTableLines(const QString& description) {
    // Re-sorts the lines inside each table block.
    QStringList out, block;
    const auto flush = [&] {
        block.sort();
        out << block;
        block.clear();
    };
    for (const auto& line : description.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(' ')) {
            block << line;
        } else {
            flush();
            out << line;
        }
    }
    flush();
    return out.join('\n') + '\n';
}

// A database in a temporary folder, driven on the test's event loop.
class DbTest : public kavru::test::LoopTest {
protected:
    void SetUp() override { clock.setNow(1'700'000'000'000); }

    AppDatabaseOptions options() {
        AppDatabaseOptions o;
        o.folder = dir.filePath(QStringLiteral("data"));
        o.busyTimeoutMs = busyTimeoutMs;
        return o;
    }
    // A database object over the fixture's clock, keychain and wipe folders.
    std::unique_ptr<AppDatabase> makeDb(AppDatabaseOptions o) {
        return std::make_unique<AppDatabase>(clock, keychain, wipeFolders, std::move(o));
    }
    AppDatabase& db() {
        if (!db_) {
            db_ = makeDb(options());
            runTask(db_->open());
        }
        return *db_;
    }
    // Inserts a message the way the sync engine does, `created_at` defaulting to the clock.
    int64_t insert(MessagesCompanion m) { return runTask(db().run(q::insertMessage, std::move(m), clock.nowMs())); }
    // Runs a closure on the worker and waits for it.
    template <class F>
    auto tx(F fn) {
        return runTask(db().transaction(std::move(fn)));
    }

    QTemporaryDir dir;
    MemoryKeychainStore keychain;
    QStringList wipeFolders;
    int busyTimeoutMs = 5000;
    std::unique_ptr<AppDatabase> db_;
};

}  // namespace kavru::storage::test
