// Schema 45 on a fresh file, the numbered upgrade steps from hand-built old
// files, the upgrade wipe, and the opening's file permissions.

#include "db_fixture.h"

#include "base/log/log.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace kavru::storage::test {
namespace {

// Opens database files in prepared states and checks what the opening leaves behind: schema, rows,
// version number and permissions. The file is read back through a separate raw connection, and
// describeFile turns its schema into text that new, upgraded and wiped files must match against
// one golden file. The upgrade tests share a chain: buildV33 writes an old file, buildAt carries
// it to a later version, and the database under test does the remaining steps. A raw connection
// that prepares a file sits in its own block, so it is closed before the database opens the same
// path.
QString describeFile(const QString& path, bool sorted = false) {
    RawDb raw(path);
    return describeSchema(raw.conn(), sorted);
}

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0,
// which matches none of the modes expected here, so a missing file fails the check.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// ------------------------------------------------------------- fresh file

TEST_F(DbTest, FreshFileMatchesTheGoldenSchema) {
    runTask(db().checkpoint());
    const QString actual = describeFile(db().databaseFile());
    // With the variable set, the golden file is overwritten with the current schema and the
    // comparison below passes on what was just written. The QFile is closed at the end of this
    // block, which flushes it before readFile opens the same path.
    if (qEnvironmentVariableIsSet("KAVRU_UPDATE_GOLDEN")) {
        QFile out(goldenPath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(actual.toUtf8());
    }
    EXPECT_EQ(actual.toStdString(), readFile(goldenPath()).toStdString());
}

TEST_F(DbTest, SecondOpenChangesNothing) {
    // Stores a value that differs from a fresh database's state, so the last check can tell a kept
    // file from one that was wiped and rebuilt.
    runTask(db().run(q::setPendingDeviceBanner, true));
    const QString before = describeFile(db().databaseFile());
    // Builds the path from the options, not from db(), because the second call comes after db_ has
    // been reset.
    const auto schemaCookie = [this] {
        RawDb raw(QDir(options().folder).filePath("mavrel.db"));
        return raw.conn().scalarInt("PRAGMA schema_version");  // rises with every schema change
    };
    const auto cookie = schemaCookie();
    // The first database is destroyed before another one opens the same file, so the second
    // opening starts from what is on disk.
    db_.reset();
    auto again = makeDb(options());
    runTask(again->open());
    EXPECT_EQ(schemaCookie(), cookie);
    EXPECT_EQ(describeFile(again->databaseFile()).toStdString(), before.toStdString());
    EXPECT_TRUE(runTask(again->run(q::pendingDeviceBanner)));
}

TEST_F(DbTest, FolderAndFilesAreOwnerOnly) {
    // A write makes the -wal and -shm files exist while the connection stays open; without them
    // the two checks below would have nothing to stat.
    insert(MessagesCompanion::insert("m1", "c1", "u1", "hi", 0, 0));
    EXPECT_EQ(modeOf(db().folder()), 0700u);
    EXPECT_EQ(modeOf(db().databaseFile()), 0600u);
    EXPECT_EQ(modeOf(db().databaseFile() + "-wal"), 0600u);
    EXPECT_EQ(modeOf(db().databaseFile() + "-shm"), 0600u);
    // SQLite's temporary files go to a folder only this user can enter.
    ASSERT_NE(sqlite3_temp_directory, nullptr);
    EXPECT_EQ(modeOf(QFile::decodeName(sqlite3_temp_directory)), 0700u);
}

// The connection settings, on a file and on a database that cannot keep a
// write-ahead log: the refusal is logged and the safer synchronisation kept.
TEST_F(DbTest, ConnectionSettingsCheckTheWriteAheadLog) {
    struct Case {
        QString path;
        QString journalMode;
        int64_t synchronous;  // 1 NORMAL, 2 FULL
        bool warned;
    };
    const Case cases[] = {{dir.filePath("plain.db"), "wal", 1, false}, {":memory:", "memory", 2, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        QStringList warnings;
        // The sink holds a reference to warnings, which dies at the end of this round. It is put
        // back before the checks, because a failing ASSERT returns from the test at once and would
        // leave the sink pointing at a dead list.
        const log::Sink previous = log::setSink([&](log::Level level, const QString& line) {
            if (level == log::Level::warning) warnings << line;
        });
        RawDb raw(k.path);
        configureSqlite(raw.conn(), 1234);
        log::setSink(previous);

        // Read through the same connection that was configured: synchronous, busy_timeout and
        // secure_delete belong to a connection, and a :memory: database disappears with it.
        EXPECT_EQ(raw.conn().scalarText("PRAGMA journal_mode"), std::optional<QString>(k.journalMode));
        EXPECT_EQ(raw.conn().scalarInt("PRAGMA synchronous"), std::optional<int64_t>(k.synchronous));
        EXPECT_EQ(raw.conn().scalarInt("PRAGMA busy_timeout"), std::optional<int64_t>(1234));
        EXPECT_EQ(raw.conn().scalarInt("PRAGMA secure_delete"), std::optional<int64_t>(1));
        // An ASSERT, since warnings[0] is read next and must exist.
        ASSERT_EQ(warnings.size(), k.warned ? 1 : 0) << warnings.join('\n').toStdString();
        if (k.warned) {
            EXPECT_TRUE(warnings[0].contains("write-ahead log could not be enabled")) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains("\"memory\"")) << warnings[0].toStdString();
        }
    }
}

TEST_F(DbTest, BackupExclusionFailureDoesNotStopTheOpening) {
    auto o = options();
    QString asked;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore stored in the task and comes out where the task is awaited, not at
    // the call itself.
    o.excludeFromBackup = [&asked](QString path) -> QCoro::Task<void> {
        asked = path;
        throw std::runtime_error("no host handler");
        co_return;
    };
    auto database = makeDb(o);
    runTask(database->open());
    EXPECT_EQ(asked, database->folder());
    EXPECT_EQ(runTask(database->run(q::outboxPendingCount)), 0);
}

TEST_F(DbTest, AFileThatCannotBeOpenedIsTriedAgainAFolderThatCannotBeMadeIsNot) {
    // The database path is taken by a folder: opening the file fails and
    // the next statement tries again.
    const QString file = QDir(options().folder).filePath("mavrel.db");
    // Creates a folder under the database's own file name, along with the data folder above it.
    QDir().mkpath(file);
    auto database = makeDb(options());
    EXPECT_THROW(runTask(database->open()), DatabaseOpenError);
    QDir(file).removeRecursively();
    runTask(database->open());
    EXPECT_EQ(runTask(database->run(q::outboxPendingCount)), 0);

    // The data folder's place is taken by a file: the failure is kept.
    auto o = options();
    o.folder = dir.filePath("occupied");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(o.folder).open(QIODevice::WriteOnly);
    auto blocked = makeDb(o);
    EXPECT_THROW(runTask(blocked->open()), std::runtime_error);
    // With the obstacle gone a new attempt could succeed, so the second throw shows that the first
    // failure was remembered.
    QFile::remove(o.folder);
    EXPECT_THROW(runTask(blocked->open()), std::runtime_error);
}

// ------------------------------------------------------ hand-built old files

void createWithout(Conn& c, const TableDef& t, const QStringList& without) {
    // The old table is cut from today's definition, not written out. A column added to that
    // definition later also appears in the old file unless it is named in without, and a step that
    // then adds it fails with a duplicate column.
    TableDef old{t.name, {}, t.primaryKey};
    for (const auto& col : t.columns) {
        if (!without.contains(QLatin1String(col.name))) old.columns.push_back(col);
    }
    c.exec(old.createSql());
}

// Version 33 as the steps assume it.
void buildV33(Conn& c) {
    createWithout(c, messagesTable(),
                  {"reply_to", "quote_author_id", "quote_text", "quote_kind", "quote_file_name", "edited_at",
                   "deleted_by", "quote_deleted"});
    c.exec(memoriesTable().createSql());
    c.exec(outboxTable().createSql());
    createWithout(c, conversationsTable(), {"group_admin_id", "read_at"});
    // This older table knows a channel but has no conversation or message column; the migration
    // test checks what the upgrade puts there. The rows inserted below leave out saved_at and take
    // its default, the current time in seconds.
    c.exec(
        QStringLiteral("CREATE TABLE media_files (\"storage_key\" TEXT NOT NULL, \"filename\" TEXT NOT NULL, "
                       "\"size_bytes\" INTEGER NOT NULL, \"saved_at\" INTEGER NOT NULL DEFAULT "
                       "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), \"channel_id\" TEXT NULL, "
                       "\"expires_at\" INTEGER NULL, PRIMARY KEY (\"storage_key\"))"));
    c.exec(attachmentUploadsTable().createSql());
    c.exec(friendsTable().createSql());
    c.exec(friendRequestsTable().createSql());
    c.exec(userAudioPrefsTable().createSql());
    c.exec(rawDefinition("messages_conv_created_idx"));
    const QStringList later = {"device_high_water",     "predate_conversations", "app_flags",
                               "known_devices",         "held_changes",          "held_changes_target_idx",
                               "opened_first_messages", "blocked_users"};
    // Tables come before their indexes, since SQLite cannot index a table that does not exist yet.
    for (const char* name : {"servers",
                             "server_channels",
                             "server_channels_server_idx",
                             "server_roles",
                             "server_roles_server_idx",
                             "secret_channel_unread",
                             "consumed_messages",
                             "avatar_cache",
                             "face_directory",
                             "ratchet_sessions",
                             "ratchet_sessions_active_idx",
                             "skipped_message_keys",
                             "skipped_message_keys_session_idx",
                             "skipped_message_keys_sender_key_idx",
                             "weekly_prekeys",
                             "one_time_prekeys",
                             "opened_bot_seals",
                             "key_pins",
                             "sender_keys",
                             "sender_keys_current_idx",
                             "sender_key_handed_to",
                             "parked_messages",
                             "parked_messages_key_idx"}) {
        QString sql = rawDefinition(name);
        // Cuts newer columns out of today's SQL by exact text. A definition without the fragment
        // passes unchanged, but so does one whose spacing or wording has changed, and the column
        // then stays in the old file. The third replacement leaves one comma: "a, weekly_prekey_id
        // INTEGER, b" becomes "a, b".
        sql.replace(QStringLiteral(", moderators TEXT"), QString());
        sql.replace(QStringLiteral(", deleted INTEGER NOT NULL DEFAULT 0"), QString());
        sql.replace(QStringLiteral(", weekly_prekey_id INTEGER,"), QStringLiteral(","));
        c.exec(sql);
    }
    ASSERT_FALSE(later.isEmpty());
    c.exec(
        QStringLiteral("INSERT INTO messages (id, conversation_id, sender_id, content, msg_type, created_at, status) "
                       "VALUES ('m1', 'c1', 'u1', 'hello', 0, 1700000000123, 2)"));
    c.exec(QStringLiteral("INSERT INTO conversations (id, participant_id) VALUES ('c1', 'u1')"));
    c.exec(
        QStringLiteral("INSERT INTO media_files (storage_key, filename, size_bytes, channel_id) "
                       "VALUES ('k1', 'a.png', 10, 'ch1'), ('k2', 'b.png', 20, NULL)"));
    c.exec(QStringLiteral("INSERT INTO face_directory (kind, id, source) VALUES ('user', 'u1', 'lookup')"));
    // The stamp tells the opening at which step to start.
    c.setUserVersion(33);
}

// Mixes real steps with hand-made state. For 41 it builds 33, migrates to 38, adds the reactions
// table by hand and stamps 39, then migrates from 39 to 41.
void buildAt(Conn& c, int version) {
    buildV33(c);
    if (version == 33) return;
    migrate(c, 33, 38);
    // Stands in for step 39, which is not run here: the table is made without waiting_since, which
    // the upgraded file must have gained by the end.
    createWithout(c, messageReactionsTable(), {"waiting_since"});
    c.exec(
        QStringLiteral("INSERT INTO message_reactions (message_id, reactor_id, emoji, server_ts, reacted) "
                       "VALUES ('m1', 'u2', 'x', 5, 1)"));
    c.setUserVersion(39);
    if (version == 39) return;
    // Files at 40 and 41 get this column by hand, a file at 39 does not. The migration test starts
    // from both kinds, so the upgrade must reach the same schema either way.
    c.exec(QStringLiteral("ALTER TABLE face_directory ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0"));
    migrate(c, 39, version);
}

// The parameter is the version of the old file that the upgrade starts from.
class MigrationTest : public DbTest, public ::testing::WithParamInterface<int> {};

TEST_P(MigrationTest, ReachesSchema45WithDataKept) {
    {
        QDir().mkpath(options().folder);
        RawDb raw(QDir(options().folder).filePath("mavrel.db"));
        buildAt(raw.conn(), GetParam());
    }
    runTask(db().checkpoint());
    // ALTER TABLE puts a new column last, so an upgraded table can list its columns in another
    // order than a fresh one. Both sides are sorted before they are compared.
    EXPECT_EQ(describeFile(db().databaseFile(), true).toStdString(),
              sortedTableLines(readFile(goldenPath())).toStdString());

    auto m = runTask(db().run(q::messageById, "m1"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->content, "hello");
    EXPECT_EQ(m->createdAt.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_FALSE(m->quoteDeleted);
    EXPECT_FALSE(m->replyTo.has_value());
    EXPECT_FALSE(m->deletedBy.has_value());
    // The reaction is inserted when buildAt reaches 39. A file left at 33 has no such row, so 33
    // expects 0 and 39, 40 and 41 expect 1.
    EXPECT_EQ(runTask(db().run(q::reactionsOf, "m1")).size(), GetParam() >= 39 ? 1u : 0u);

    const auto media = tx([](Conn& c) {
        std::vector<MediaFile> out;
        c.select("SELECT * FROM media_files ORDER BY storage_key", {},
                 [&](const Statement& s) { out.push_back(MediaFile::map(s)); });
        return out;
    });
    ASSERT_EQ(media.size(), 2u);
    // A row that named a channel is owned by that channel, a row without one by ''.
    EXPECT_EQ(media[0].conversationId, "ch1");
    EXPECT_EQ(media[0].messageId, "");
    EXPECT_EQ(media[0].channelId, std::optional<QString>("ch1"));
    EXPECT_EQ(media[1].conversationId, "");
    EXPECT_EQ(media[1].sizeBytes, 20);
}

// 33 is the lowest version upgraded step by step here; a file at 32 is wiped instead, as the last
// test shows.
INSTANTIATE_TEST_SUITE_P(OldVersions, MigrationTest, ::testing::Values(33, 39, 40, 41));

TEST_F(DbTest, AFailingStepLeavesItsVersionAndOpenFailsClearly) {
    const QString file = QDir(options().folder).filePath("mavrel.db");
    {
        QDir().mkpath(options().folder);
        RawDb raw(file);
        buildAt(raw.conn(), 39);
        // Step 40 will meet a column it means to add.
        raw.exec("ALTER TABLE conversations ADD COLUMN read_at INTEGER");
    }
    auto database = makeDb(options());
    try {
        runTask(database->open());
        FAIL() << "open succeeded";
    } catch (const SqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("duplicate column"), std::string::npos) << e.what();
    }
    // The failure is remembered for the process.
    EXPECT_THROW(runTask(database->run(q::outboxPendingCount)), SqliteError);
    RawDb raw(file);
    // The version still reads 39 and waiting_since is absent, so the failed upgrade left neither a
    // new stamp nor that column behind. The query finds no row, which gives an empty optional.
    EXPECT_EQ(raw.conn().userVersion(), 39);
    EXPECT_FALSE(raw.conn().scalarInt("SELECT 1 FROM pragma_table_info('message_reactions') WHERE name = ?",
                                      {QString("waiting_since")}));
}

TEST_F(DbTest, NewerVersionKeepsItsTablesAndIsStamped45) {
    const QString file = QDir(options().folder).filePath("mavrel.db");
    {
        QDir().mkpath(options().folder);
        RawDb raw(file);
        raw.exec("CREATE TABLE future_things (id TEXT)");
        raw.exec("INSERT INTO future_things VALUES ('x')");
        // One above the current version: no step applies, and the file is neither wiped nor given
        // the current tables, only stamped down to 45.
        raw.conn().setUserVersion(46);
    }
    runTask(db().open());
    RawDb raw(file);
    EXPECT_EQ(raw.conn().userVersion(), 45);
    EXPECT_EQ(raw.conn().scalarText("SELECT id FROM future_things"), std::optional<QString>("x"));
    EXPECT_FALSE(raw.conn().scalarInt("SELECT 1 FROM sqlite_master WHERE name = 'messages'"));
}

TEST_F(DbTest, UpgradeWipeDropsEverythingDeletesKeysAndEmptiesFolders) {
    const QString data = options().folder;
    const QString file = QDir(data).filePath("mavrel.db");
    QDir().mkpath(data);
    {
        RawDb raw(file);
        raw.exec("CREATE TABLE messages (id TEXT)");
        // The table's name contains a double quote, so the wipe has to double it again when it
        // builds the DROP statement.
        raw.exec("CREATE TABLE \"odd\"\"name\" (x)");
        raw.exec("CREATE TABLE legacy (x)");
        // One below the first version the steps can start from, which sends the opening to the
        // wipe.
        raw.conn().setUserVersion(32);
    }
    const QString avatars = dir.filePath("avatars"), media = dir.filePath("media"), outside = dir.filePath("outside");
    QDir().mkpath(avatars + "/nested");
    QDir().mkpath(outside);
    QDir().mkpath(media);
    QFile(avatars + "/nested/a.png").open(QIODevice::WriteOnly);
    QFile(outside + "/keep.txt").open(QIODevice::WriteOnly);
    QFile::link(outside, media + "/link-to-outside");

    for (const auto& key : upgradeWipeKeychainKeys()) keychain.set(key, "stored " + key);
    keychain.set("kept_item", "stays");
    // The last folder does not exist, and the opening must still succeed.
    wipeFolders = {avatars, media, dir.filePath("missing")};
    auto database = makeDb(options());
    runTask(database->open());

    QStringList deleted;
    for (const auto& call : keychain.calls()) {
        if (call.op == MemoryKeychainStore::Op::remove) deleted << call.key;
    }
    // Compares order as well as content, so a key removed twice or out of turn fails. The fixed
    // count below catches a change to the list itself, which this line would accept because both
    // sides come from the same function.
    EXPECT_EQ(deleted, upgradeWipeKeychainKeys());
    EXPECT_EQ(deleted.size(), 19);
    EXPECT_EQ(keychain.items(), (std::map<QString, QString>{{"kept_item", "stays"}}));
    EXPECT_TRUE(QDir(avatars).exists());
    // Hidden and System entries are included, so a leftover dot file or dangling link also counts
    // as content.
    EXPECT_TRUE(QDir(avatars).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(media).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));  // the link was removed, not followed
    runTask(database->checkpoint());
    // Compared unsorted, unlike an upgraded file: after the wipe the tables are created anew, so
    // even the column order must match the golden file.
    EXPECT_EQ(describeFile(file).toStdString(), readFile(goldenPath()).toStdString());
}

}  // namespace
}  // namespace kavru::storage::test
