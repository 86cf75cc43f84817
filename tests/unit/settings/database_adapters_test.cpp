// The per-user audio preferences over a real database file, and the upgrade
// wipe deleting its keychain items through the keychain store.
#include "core/settings/database_adapters.h"

#include "core/settings/local_audio_prefs.h"
#include "core/storage/app_database.h"
#include "platform/keychain/memory_keychain_store.h"
#include "tests/support/loop_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kavru {
namespace {

using storage::AppDatabase;
using storage::AppDatabaseOptions;
using Row = UserAudioPrefRows::Row;

// A row as compared in the tests (Row itself has no equality).
struct Stored {
    QString userId;
    double volume = 1.0;
    bool muted = false;
    bool operator==(const Stored&) const = default;
};

void PrintTo(const Stored& row, std::ostream* os) {
    *os << row.userId.toStdString() << " " << row.volume << (row.muted ? " muted" : "");
}

// The rows sorted by user id.
std::vector<Stored> stored(const std::vector<Row>& rows) {
    std::vector<Stored> out;
    for (const auto& row : rows) out.push_back(Stored{row.userId, row.volume, row.muted});
    std::sort(out.begin(), out.end(), [](const Stored& a, const Stored& b) { return a.userId < b.userId; });
    return out;
}

// A plain SQLite statement on a database file outside AppDatabase.
void execRaw(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

int userVersion(const QString& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        version = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return version;
}

class DatabaseAdaptersTest : public test::LoopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock.setNow(1'700'000'000'000);
    }

    AppDatabaseOptions options() {
        AppDatabaseOptions o;
        o.folder = dir.filePath(QStringLiteral("data"));
        return o;
    }
    std::unique_ptr<AppDatabase> openDatabase(AppDatabaseOptions o, KeychainStore& store) {
        auto db = std::make_unique<AppDatabase>(clock, store, QStringList{}, std::move(o));
        runTask(db->open());
        return db;
    }
    std::unique_ptr<AppDatabase> openDatabase(AppDatabaseOptions o) { return openDatabase(std::move(o), keychain); }
    QString databaseFile() { return QDir(options().folder).filePath(AppDatabase::fileName()); }

    QTemporaryDir dir;
    MemoryKeychainStore keychain;
};

// Changes made through the preferences are rows of the file: a second
// database object on the same file (the next start) loads them back.
TEST_F(DatabaseAdaptersTest, AudioPreferencesSurviveAReopen) {
    {
        auto db = openDatabase(options());
        DatabaseAudioRows rows(*db);
        LocalAudioPrefs prefs(rows);
        runTask(prefs.load());
        runTask(prefs.setVolume(QStringLiteral("u1"), 0.5));
        runTask(prefs.setMuted(QStringLiteral("u2"), true));
        runTask(prefs.setVolume(QStringLiteral("u2"), 1.75));
        runTask(prefs.setVolume(QStringLiteral("u3"), 0.25));
        runTask(prefs.resetVolume(QStringLiteral("u3")));     // back to the default: the row stays at 1.0
        runTask(prefs.setVolume(QStringLiteral("u4"), 9.0));  // clamped to 2
    }
    auto db = openDatabase(options());
    DatabaseAudioRows rows(*db);
    const std::vector<Stored> expected{{QStringLiteral("u1"), 0.5, false},
                                       {QStringLiteral("u2"), 1.75, true},
                                       {QStringLiteral("u3"), 1.0, false},
                                       {QStringLiteral("u4"), 2.0, false}};
    EXPECT_EQ(stored(runTask(rows.allUserAudioPrefs())), expected);

    LocalAudioPrefs prefs(rows);
    runTask(prefs.load());
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u1")), (LocalAudioPref{0.5, false}));
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u2")), (LocalAudioPref{1.75, true}));
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u4")), (LocalAudioPref{2.0, false}));
    EXPECT_EQ(prefs.prefFor(QStringLiteral("never-set")), LocalAudioPref{});
    EXPECT_EQ(prefs.mutedUserIds(), (std::set<QString>{QStringLiteral("u2")}));
}

// Each upsert leaves exactly one row per user holding the last values;
// a row added by the database with only a user id reads as 1.0, not muted.
TEST_F(DatabaseAdaptersTest, UpsertReplacesTheUsersOneRow) {
    auto db = openDatabase(options());
    DatabaseAudioRows rows(*db);
    EXPECT_TRUE(runTask(rows.allUserAudioPrefs()).empty());

    struct Step {
        Row write;
        std::vector<Stored> after;
    };
    const QString a = QStringLiteral("user-a"), b = QStringLiteral("user-b");
    const Step steps[] = {
        {{a, 0.3, false}, {{a, 0.3, false}}},
        {{a, 0.3, true}, {{a, 0.3, true}}},
        {{b, 0.0, true}, {{a, 0.3, true}, {b, 0.0, true}}},
        {{a, 2.0, false}, {{a, 2.0, false}, {b, 0.0, true}}},
        {{b, 1.0, false}, {{a, 2.0, false}, {b, 1.0, false}}},
    };
    for (const auto& step : steps) {
        runTask(rows.upsertUserAudioPref(step.write));
        EXPECT_EQ(stored(runTask(rows.allUserAudioPrefs())), step.after) << step.write.userId.toStdString();
    }

    runTask(
        db->run(storage::q::upsertUserAudioPref, storage::UserAudioPrefsCompanion::insert(QStringLiteral("user-c"))));
    const auto all = stored(runTask(rows.allUserAudioPrefs()));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], (Stored{QStringLiteral("user-c"), 1.0, false}));
}

// A database that cannot be opened: the rows' read and write fail to the
// caller, and the preferences keep their defaults.
TEST_F(DatabaseAdaptersTest, DatabaseFailuresReachTheCaller) {
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppDatabaseOptions o = options();
    o.folder = dir.filePath(QStringLiteral("not-a-folder/data"));
    AppDatabase db(clock, keychain, {}, o);
    EXPECT_ANY_THROW(runTask(db.open()));

    DatabaseAudioRows rows(db);
    EXPECT_ANY_THROW(runTask(rows.allUserAudioPrefs()));
    EXPECT_ANY_THROW(runTask(rows.upsertUserAudioPref(Row{QStringLiteral("u1"), 0.5, true})));

    LocalAudioPrefs prefs(rows);
    runTask(prefs.load());
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u1")), LocalAudioPref{});
    EXPECT_ANY_THROW(runTask(prefs.setMuted(QStringLiteral("u1"), true)));
    EXPECT_EQ(prefs.prefFor(QStringLiteral("u1")), (LocalAudioPref{1.0, true})) << "kept in memory";
}

// The upgrade wipe of a version-32 file deletes the session and key items
// through the keychain store, and nothing else.
TEST_F(DatabaseAdaptersTest, UpgradeWipeDeletesTheItemsThroughTheStore) {
    ASSERT_TRUE(QDir().mkpath(options().folder));
    execRaw(databaseFile(), "CREATE TABLE legacy (x); PRAGMA user_version = 32;");

    MemoryKeychainStore store;
    for (const QString& key : storage::upgradeWipeKeychainKeys()) store.set(key, QStringLiteral("old ") + key);
    store.set(QStringLiteral("window_placement"), QStringLiteral("{}"));
    store.set(QStringLiteral("language_choice"), QStringLiteral("tr"));
    AppDatabaseOptions o = options();
    openDatabase(o, store);

    std::vector<MemoryKeychainStore::Call> expected;
    for (const QString& key : storage::upgradeWipeKeychainKeys()) {
        expected.push_back({MemoryKeychainStore::Op::remove, key, std::nullopt});
    }
    EXPECT_EQ(store.mutations(), expected);
    EXPECT_EQ(store.items(), (std::map<QString, QString>{{QStringLiteral("language_choice"), QStringLiteral("tr")},
                                                         {QStringLiteral("window_placement"), QStringLiteral("{}")}}));
    EXPECT_EQ(userVersion(databaseFile()), AppDatabase::schemaVersion());

    // A current file is not wiped again: the store is not called.
    store.clearCalls();
    openDatabase(o, store);
    EXPECT_TRUE(store.calls().empty());
}

// A keychain deletion that fails ends the opening with that error; the items
// deleted before it stay deleted and the file keeps its old version, so the
// next start wipes again.
TEST_F(DatabaseAdaptersTest, FailingKeychainDeletionFailsTheOpening) {
    ASSERT_TRUE(QDir().mkpath(options().folder));
    execRaw(databaseFile(), "CREATE TABLE legacy (x); PRAGMA user_version = 20;");
    const QStringList& keys = storage::upgradeWipeKeychainKeys();
    const QString failing = QStringLiteral("owner_marker");
    const auto failingAt = keys.indexOf(failing);
    ASSERT_GT(failingAt, 0);

    MemoryKeychainStore store;
    for (const QString& key : keys) store.set(key, QStringLiteral("old"));
    store.failKey(MemoryKeychainStore::Op::remove, failing);
    {
        AppDatabase db(clock, store, {}, options());
        try {
            runTask(db.open());
            ADD_FAILURE() << "the opening succeeded";
        } catch (const KeychainError& e) {
            EXPECT_NE(std::string(e.what()).find("owner_marker"), std::string::npos) << e.what();
        }
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(store.contains(keys[i]), i >= failingAt) << keys[i].toStdString();
    }
    EXPECT_EQ(userVersion(databaseFile()), 20);

    store.failKey(MemoryKeychainStore::Op::remove, failing, false);
    AppDatabaseOptions o = options();
    openDatabase(o, store);
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(userVersion(databaseFile()), AppDatabase::schemaVersion());
}

}  // namespace
}  // namespace kavru
