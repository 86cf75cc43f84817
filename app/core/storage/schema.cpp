/*
 * Defines the tables and indexes of the local SQLite database and brings a stored file to the
 * current form. Typed tables are data: a TableDef holds columns and key, and its SQL text is made
 * on demand, while the remaining tables and indexes are fixed SQL looked up by name. A new
 * database gets everything through createSchema; an older one goes through migrate, which runs
 * numbered steps built largely from the same definitions. Both routes must end in the same schema,
 * so a changed definition needs a matching step, and an edit to a definition also changes what
 * older steps create.
 */
#include "core/storage/schema.h"

#include <map>
#include <utility>

namespace kavru::storage {

namespace {

// Default for columns of kind DateTime, which hold whole seconds. strftime returns text, so the
// cast makes it an integer, and SQLite accepts an expression as a default only inside the outer
// parentheses. It does not suit an EpochMs column: a moment stored there as 1700000000000 would
// come out as 1700000000, a thousand times too small.
constexpr const char* kNowSeconds = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

using K = ColumnKind;

// The definitions below are built once and never destroyed: the database
// worker may still be creating the schema while the process exits, after
// the static destructors of this library have begun.

// Fixed-text definitions, in creation order. Each entry is (name, SQL).
const std::vector<std::pair<QString, QString>>& rawDefinitions() {
    // A table comes before its indexes, since CREATE INDEX fails without the table. Some rules
    // live only in partial unique indexes: one ratchet_sessions row with active = 1 per peer
    // device, and one sender_keys row with replaced_at NULL per scope and sending device, so the
    // old row must be changed before a new one takes its place. A skipped_message_keys row has one
    // of two shapes, with base_key and ratchet_key or with scope_id and key_id; the CHECK refuses
    // a mixture, and each shape has its own unique index in place of a primary key.
    static const auto& defs = *new std::vector<std::pair<QString, QString>>{
        {"device_high_water",
         "CREATE TABLE IF NOT EXISTS device_high_water (user_id TEXT NOT NULL, highest INTEGER NOT NULL, "
         "PRIMARY KEY (user_id))"},
        {"predate_conversations",
         "CREATE TABLE IF NOT EXISTS predate_conversations (conversation_id TEXT NOT NULL, "
         "PRIMARY KEY (conversation_id))"},
        {"app_flags",
         "CREATE TABLE IF NOT EXISTS app_flags (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key))"},
        {"known_devices",
         "CREATE TABLE IF NOT EXISTS known_devices (user_id TEXT NOT NULL, device_id INTEGER NOT NULL, "
         "PRIMARY KEY (user_id, device_id))"},
        {"servers",
         "CREATE TABLE IF NOT EXISTS servers (id TEXT NOT NULL, name TEXT NOT NULL, role TEXT NOT NULL, "
         "created_at INTEGER NOT NULL, permissions TEXT, PRIMARY KEY (id))"},
        {"server_channels",
         "CREATE TABLE IF NOT EXISTS server_channels (id TEXT NOT NULL, server_id TEXT NOT NULL, "
         "kind TEXT NOT NULL, name TEXT NOT NULL, position INTEGER NOT NULL, permissions TEXT, readers TEXT, "
         "reader_revision INTEGER, is_reader INTEGER, moderators TEXT, PRIMARY KEY (id))"},
        {"server_channels_server_idx",
         "CREATE INDEX IF NOT EXISTS server_channels_server_idx ON server_channels (server_id, position)"},
        {"server_roles",
         "CREATE TABLE IF NOT EXISTS server_roles (id TEXT NOT NULL, server_id TEXT NOT NULL, name TEXT NOT NULL, "
         "color INTEGER, position INTEGER NOT NULL, permissions TEXT NOT NULL, display_separately INTEGER NOT NULL, "
         "mentionable INTEGER NOT NULL, is_everyone INTEGER NOT NULL, PRIMARY KEY (id))"},
        {"server_roles_server_idx",
         "CREATE INDEX IF NOT EXISTS server_roles_server_idx ON server_roles (server_id, position)"},
        {"secret_channel_unread",
         "CREATE TABLE IF NOT EXISTS secret_channel_unread (channel_id TEXT NOT NULL, "
         "unread_count INTEGER NOT NULL DEFAULT 0, mention_count INTEGER NOT NULL DEFAULT 0, "
         "PRIMARY KEY (channel_id))"},
        {"consumed_messages",
         "CREATE TABLE IF NOT EXISTS consumed_messages (message_id TEXT NOT NULL, consumed_at INTEGER NOT NULL, "
         "PRIMARY KEY (message_id))"},
        {"held_changes",
         "CREATE TABLE IF NOT EXISTS held_changes (note_id TEXT NOT NULL, scope_id TEXT NOT NULL, "
         "target_row_id TEXT NOT NULL, sender_user_id TEXT NOT NULL, server_ts INTEGER NOT NULL, "
         "note BLOB NOT NULL, held_at INTEGER NOT NULL, PRIMARY KEY (note_id))"},
        {"held_changes_target_idx",
         "CREATE INDEX IF NOT EXISTS held_changes_target_idx ON held_changes (scope_id, target_row_id)"},
        {"avatar_cache",
         "CREATE TABLE IF NOT EXISTS avatar_cache (kind TEXT NOT NULL DEFAULT 'user', id TEXT NOT NULL, "
         "hash TEXT NOT NULL, PRIMARY KEY (kind, id))"},
        {"face_directory",
         "CREATE TABLE IF NOT EXISTS face_directory (kind TEXT NOT NULL, id TEXT NOT NULL, stamp TEXT, "
         "source TEXT NOT NULL, looked_up_at INTEGER, username TEXT, display_name TEXT, "
         "deleted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (kind, id))"},
        {"ratchet_sessions",
         "CREATE TABLE IF NOT EXISTS ratchet_sessions (peer_user_id TEXT NOT NULL, peer_device_id INTEGER NOT NULL, "
         "base_key BLOB NOT NULL, active INTEGER NOT NULL CHECK (active IN (0, 1)), root_key BLOB NOT NULL, "
         "own_ratchet_public_key BLOB NOT NULL, own_ratchet_private_key BLOB NOT NULL, peer_ratchet_key BLOB, "
         "sending_chain_key BLOB, sending_number INTEGER NOT NULL, receiving_chain_key BLOB, "
         "receiving_number INTEGER NOT NULL, previous_chain_length INTEGER NOT NULL, "
         "associated_data BLOB NOT NULL, first_message_prefix BLOB, last_used_at INTEGER NOT NULL, "
         "PRIMARY KEY (peer_user_id, peer_device_id, base_key))"},
        {"ratchet_sessions_active_idx",
         "CREATE UNIQUE INDEX IF NOT EXISTS ratchet_sessions_active_idx ON ratchet_sessions "
         "(peer_user_id, peer_device_id) WHERE active = 1"},
        {"skipped_message_keys",
         "CREATE TABLE IF NOT EXISTS skipped_message_keys (user_id TEXT NOT NULL, device_id INTEGER NOT NULL, "
         "base_key BLOB, ratchet_key BLOB, scope_id TEXT, key_id BLOB, number INTEGER NOT NULL, "
         "message_key BLOB NOT NULL, kept_at INTEGER NOT NULL, "
         "CHECK ((base_key IS NOT NULL AND ratchet_key IS NOT NULL AND scope_id IS NULL AND key_id IS NULL) OR "
         "(base_key IS NULL AND ratchet_key IS NULL AND scope_id IS NOT NULL AND key_id IS NOT NULL)))"},
        {"skipped_message_keys_session_idx",
         "CREATE UNIQUE INDEX IF NOT EXISTS skipped_message_keys_session_idx ON skipped_message_keys "
         "(user_id, device_id, base_key, ratchet_key, number) WHERE base_key IS NOT NULL"},
        {"skipped_message_keys_sender_key_idx",
         "CREATE UNIQUE INDEX IF NOT EXISTS skipped_message_keys_sender_key_idx ON skipped_message_keys "
         "(scope_id, user_id, device_id, key_id, number) WHERE scope_id IS NOT NULL"},
        {"weekly_prekeys",
         "CREATE TABLE IF NOT EXISTS weekly_prekeys (kind TEXT NOT NULL CHECK (kind IN ('classic', 'post_quantum')), "
         "id INTEGER NOT NULL, public_key BLOB NOT NULL, private_key BLOB NOT NULL, signature BLOB NOT NULL, "
         "accepted INTEGER NOT NULL CHECK (accepted IN (0, 1)), replaced_at INTEGER, PRIMARY KEY (kind, id))"},
        {"one_time_prekeys",
         "CREATE TABLE IF NOT EXISTS one_time_prekeys (kind TEXT NOT NULL CHECK (kind IN ('classic', 'post_quantum')), "
         "id INTEGER NOT NULL, public_key BLOB NOT NULL, private_key BLOB NOT NULL, signature BLOB, "
         "PRIMARY KEY (kind, id))"},
        {"opened_first_messages",
         "CREATE TABLE IF NOT EXISTS opened_first_messages (ephemeral_key BLOB NOT NULL, "
         "weekly_prekey_id INTEGER NOT NULL, opened_at INTEGER NOT NULL, PRIMARY KEY (ephemeral_key))"},
        {"opened_bot_seals",
         "CREATE TABLE IF NOT EXISTS opened_bot_seals (ephemeral_key BLOB NOT NULL, opened_at INTEGER NOT NULL, "
         "weekly_prekey_id INTEGER, PRIMARY KEY (ephemeral_key))"},
        {"key_pins",
         "CREATE TABLE IF NOT EXISTS key_pins (kind TEXT NOT NULL CHECK (kind IN ('device', 'bot')), "
         "user_id TEXT NOT NULL, device_id INTEGER NOT NULL, identity_signing_key BLOB NOT NULL, "
         "identity_agreement_key BLOB NOT NULL, PRIMARY KEY (kind, user_id, device_id))"},
        {"sender_keys",
         "CREATE TABLE IF NOT EXISTS sender_keys (scope_id TEXT NOT NULL, sender_user_id TEXT NOT NULL, "
         "sender_device_id INTEGER NOT NULL, key_id BLOB NOT NULL, chain_key BLOB NOT NULL, "
         "message_number INTEGER NOT NULL, signing_public_key BLOB NOT NULL, signing_private_key BLOB, "
         "created_at INTEGER NOT NULL, must_renew INTEGER NOT NULL DEFAULT 0 CHECK (must_renew IN (0, 1)), "
         "replaced_at INTEGER, PRIMARY KEY (scope_id, sender_user_id, sender_device_id, key_id))"},
        {"sender_keys_current_idx",
         "CREATE UNIQUE INDEX IF NOT EXISTS sender_keys_current_idx ON sender_keys "
         "(scope_id, sender_user_id, sender_device_id) WHERE replaced_at IS NULL"},
        {"sender_key_handed_to",
         "CREATE TABLE IF NOT EXISTS sender_key_handed_to (scope_id TEXT NOT NULL, key_id BLOB NOT NULL, "
         "user_id TEXT NOT NULL, device_id INTEGER NOT NULL, PRIMARY KEY (scope_id, key_id, user_id, device_id))"},
        {"parked_messages",
         "CREATE TABLE IF NOT EXISTS parked_messages (message_id TEXT NOT NULL, "
         "scope_kind INTEGER NOT NULL CHECK (scope_kind IN (1, 2)), scope_id TEXT NOT NULL, "
         "sender_user_id TEXT NOT NULL, sender_device_id INTEGER NOT NULL, key_id BLOB NOT NULL, "
         "ciphertext BLOB NOT NULL, created_at INTEGER NOT NULL, parked_at INTEGER NOT NULL, "
         "PRIMARY KEY (message_id))"},
        {"parked_messages_key_idx",
         "CREATE INDEX IF NOT EXISTS parked_messages_key_idx ON parked_messages "
         "(scope_id, sender_user_id, sender_device_id, key_id)"},
        {"blocked_users",
         "CREATE TABLE IF NOT EXISTS blocked_users (user_id TEXT NOT NULL, username TEXT, display_name TEXT, "
         "avatar TEXT, blocked_at INTEGER NOT NULL, PRIMARY KEY (user_id))"},
    };
    return defs;
}

// Kept outside rawDefinitions(), so createSchema runs it by itself after the typed tables exist,
// and rawDefinition() answers for its name separately. The column order serves reading one
// conversation's messages by time.
const QString kMessagesConvCreatedIdx =
    "CREATE INDEX IF NOT EXISTS messages_conv_created_idx ON messages (conversation_id, created_at)";
// Partial index: only messages that reply to something take up space in it. Step 43 runs the same
// text, so new and migrated files get the same index.
const QString kMessagesReplyToIdx =
    "CREATE INDEX IF NOT EXISTS messages_reply_to_idx ON messages (reply_to) WHERE reply_to IS NOT NULL";

// Adds a column with the text its current definition gives, so `column` must be one that `table`
// lists. SQLite puts the new column last, whatever its place in the definition, so column
// positions can differ between a migrated and a new file and statements should go by name. A NOT
// NULL column can be added this way only if it has a non-null default.
void addColumn(Conn& c, const TableDef& table, const char* column) {
    const ColumnDef* def = table.column(QString::fromLatin1(column));
    c.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoteIdentifier(table.name), def->definition()));
}

bool hasColumn(Conn& c, const QString& table, const QString& column) {
    bool found = false;
    c.select(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)), {}, [&](const Statement& s) {
        if (s.text("name") == column) found = true;
    });
    return found;
}

// Replaces media_files with a table of the current definition, because SQLite cannot change a
// primary key or a column's constraints in place. The order is fixed: save the attached SQL, fill
// a temporary table, drop the old one, rename, then run the saved SQL. It opens no transaction of
// its own and relies on the one migrate puts around each step; without that, a stop between the
// drop and the rename would leave no media_files table.
void rebuildMediaFiles(Conn& c) {
    // Keep the SQL of everything attached to the table, to run it again.
    std::vector<QString> attached;
    // Indexes that SQLite makes itself for a key have NULL as their sql; they are left out because
    // createSql brings them back with the key.
    c.select(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger', 'view') "
                            "AND sql IS NOT NULL"),
             {QString("media_files")}, [&](const Statement& s) { attached.push_back(s.text(0)); });
    const TableDef& t = mediaFilesTable();
    const QString tmp = QStringLiteral("tmp_for_copy_media_files");
    c.exec(t.createSql(tmp));
    // Two parallel lists: the n-th source expression fills the n-th target column, so each pass of
    // the loop must add exactly one entry to both.
    QStringList targets, sources;
    for (const auto& col : t.columns) {
        const QString name = QString::fromLatin1(col.name);
        targets << quoteIdentifier(name);
        // conversation_id is NOT NULL and part of the key, so it takes the row's channel_id, or a
        // fixed value where that is NULL. A row with channel_id 'c7' ends up with conversation_id
        // 'c7' and still keeps 'c7' in channel_id.
        if (name == "conversation_id") {
            sources << QStringLiteral("COALESCE(\"channel_id\", '')");
        } else if (name == "message_id") {
            // Each copied row gets the same message_id, so what keeps the copied rows apart under
            // the new key is storage_key together with the channel.
            sources << QStringLiteral("''");
        } else {
            // Other columns are copied from the old table under the same name. A column added to
            // mediaFilesTable() later needs its own branch here, since a file from before this
            // step has nothing to copy for it.
            sources << quoteIdentifier(name);
        }
    }
    c.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM \"media_files\"")
               .arg(quoteIdentifier(tmp), targets.join(", "), sources.join(", ")));
    // The drop frees the name for the rename below and takes the table's indexes and triggers with
    // it.
    c.exec(QStringLiteral("DROP TABLE \"media_files\""));
    c.exec(QStringLiteral("ALTER TABLE %1 RENAME TO \"media_files\"").arg(quoteIdentifier(tmp)));
    // Runs last because the saved statements name media_files, which exists under that name again
    // only after the rename.
    for (const auto& sql : attached) c.exec(sql);
}

// One numbered step.
void runStep(Conn& c, int step) {
    // The numbers are stored in users' files as the schema version, so a released step keeps its
    // number and its place. Steps take tables and columns from the current definitions where they
    // can; a column of a fixed-text table has to be spelled out here and must agree with
    // rawDefinitions().
    switch (step) {
    case 34:
        for (const char* n : {"device_high_water", "predate_conversations", "app_flags", "known_devices"})
            c.exec(rawDefinition(n));
        break;
    case 35:
        // All five are nullable, so messages already stored read as NULL in them.
        for (const char* n : {"reply_to", "quote_author_id", "quote_text", "quote_kind", "quote_file_name"})
            addColumn(c, messagesTable(), n);
        break;
    case 36:
        addColumn(c, messagesTable(), "edited_at");
        // The table has to exist before its index.
        c.exec(rawDefinition("held_changes"));
        c.exec(rawDefinition("held_changes_target_idx"));
        break;
    case 37:
        addColumn(c, messagesTable(), "deleted_by");
        // NOT NULL works on a table with rows because the definition carries the default 0, which
        // existing messages then show.
        addColumn(c, messagesTable(), "quote_deleted");
        break;
    case 38:
        addColumn(c, conversationsTable(), "group_admin_id");
        // server_channels has no TableDef, so addColumn cannot be used.
        c.exec(QStringLiteral("ALTER TABLE server_channels ADD COLUMN moderators TEXT"));
        break;
    case 39:
        // Built from the current definition, so the table already includes waiting_since, which
        // belongs to step 40. A file going from 38 to 40 therefore has the column before step 40
        // starts, while one stored at 39 may not.
        c.exec(messageReactionsTable().createSql());
        break;
    case 40:
        // A file stored at 39 has the reaction table without the column; a
        // table made by step 39 already has it (also after an interrupted run).
        if (!hasColumn(c, "message_reactions", "waiting_since")) addColumn(c, messageReactionsTable(), "waiting_since");
        // Needs no check like the one above: no step here creates conversations from its current
        // definition, so read_at cannot have come in early.
        addColumn(c, conversationsTable(), "read_at");
        break;
    case 41:
        // A face_directory made from the current fixed text already has the column, and adding it
        // twice would fail.
        if (!hasColumn(c, "face_directory", "deleted"))
            c.exec(QStringLiteral("ALTER TABLE face_directory ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0"));
        break;
    case 42:
        rebuildMediaFiles(c);
        break;
    case 43:
        c.exec(kMessagesReplyToIdx);
        break;
    case 44:
        c.exec(rawDefinition("opened_first_messages"));
        // The table may have been made with or without this column. It is nullable, so seals
        // recorded earlier stay valid with no prekey id.
        if (!hasColumn(c, "opened_bot_seals", "weekly_prekey_id"))
            c.exec(QStringLiteral("ALTER TABLE opened_bot_seals ADD COLUMN weekly_prekey_id INTEGER"));
        break;
    case 45:
        c.exec(rawDefinition("blocked_users"));
        break;
    // A number without a case changes nothing, but migrate still records it as reached.
    default:
        break;
    }
}

}  // namespace

// Text for the column's type in CREATE TABLE and ADD COLUMN. Integer, Boolean, DateTime and
// EpochMs all end in the default branch as INTEGER, and so would a new kind that gets no case
// here. DeletedBy is stored as text.
QString ColumnDef::sqlType() const {
    switch (kind) {
    case K::Text:
    case K::DeletedBy:
        return QStringLiteral("TEXT");
    case K::Real:
        return QStringLiteral("REAL");
    case K::Bytes:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("INTEGER");
    }
}

// Builds one column's SQL, shared by createSql and addColumn so that both routes give the same
// constraints. For is_memory it yields, apart from quoting, is_memory INTEGER NOT NULL DEFAULT 0
// CHECK (is_memory IN (0, 1)).
QString ColumnDef::definition() const {
    const QString quoted = quoteIdentifier(QString::fromLatin1(name));
    QString sql = quoted + ' ' + sqlType() + (notNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL"));
    // defaultSql is pasted in as SQL, not as a value: a text default must bring its own quotes, as
    // 'direct' does, and an expression its parentheses. A null pointer means no DEFAULT clause.
    if (defaultSql) sql += QStringLiteral(" DEFAULT ") + QString::fromLatin1(defaultSql);
    if (kind == K::Boolean) sql += QStringLiteral(" CHECK (%1 IN (0, 1))").arg(quoted);
    return sql;
}

// Exact, case-sensitive search; null if the table has no such column. The pointer leads into
// `columns`, so it is good only as long as the table definition lives and its list stays
// unchanged.
const ColumnDef* TableDef::column(const QString& n) const {
    for (const auto& c : columns) {
        if (n == QLatin1String(c.name)) return &c;
    }
    return nullptr;
}

// An empty `asName` means the table's own name; rebuildMediaFiles passes another to get the same
// layout under a temporary name. The key is written as a separate clause even for one column, so
// `primaryKey` must not be empty. IF NOT EXISTS makes a repeat harmless, but it also leaves an
// existing table with other columns as it is.
QString TableDef::createSql(const QString& asName) const {
    QStringList parts;
    for (const auto& c : columns) parts << c.definition();
    QStringList pk;
    for (const char* k : primaryKey) pk << quoteIdentifier(QString::fromLatin1(k));
    parts << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(", "));
    // Both values go in with one `arg` call, so a percent sign inside the column text would not be
    // taken for a placeholder.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(quoteIdentifier(asName.isEmpty() ? QString::fromLatin1(name) : asName), parts.join(", "));
}

// Names and order match the message field list in rows.h, and a column added here must be added
// there too. EpochMs pairs with unit `ms` there, DateTime with `seconds`. created_at is NOT NULL
// but has no default, so whoever writes the row must supply it.
const TableDef& messagesTable() {
    static const TableDef& t = *new TableDef{"messages",
                                             {{"id", K::Text, true, nullptr, true},
                                              {"conversation_id", K::Text, true, nullptr, true},
                                              {"sender_id", K::Text, true, nullptr, true},
                                              {"content", K::Text, true, nullptr, true},
                                              {"msg_type", K::Integer, true, nullptr, true},
                                              {"is_memory", K::Boolean, true, "0"},
                                              {"unreadable", K::Boolean, true, "0"},
                                              {"attachment", K::Bytes, false},
                                              {"forwarded", K::Boolean, true, "0"},
                                              {"reply_to", K::Text, false},
                                              {"quote_author_id", K::Text, false},
                                              {"quote_text", K::Text, false},
                                              {"quote_kind", K::Integer, false},
                                              {"quote_file_name", K::Text, false},
                                              {"quote_deleted", K::Boolean, true, "0"},
                                              {"edited_at", K::EpochMs, false},
                                              {"deleted_by", K::DeletedBy, false},
                                              {"created_at", K::EpochMs, true},
                                              {"status", K::Integer, true, nullptr, true}},
                                             {"id"}};
    return t;
}

// The key allows one row per message, reactor and emoji. Whether the reaction stands is the value
// of `reacted`, so a change of mind updates the row instead of adding a second one.
const TableDef& messageReactionsTable() {
    static const TableDef& t = *new TableDef{"message_reactions",
                                             {{"message_id", K::Text, true, nullptr, true},
                                              {"reactor_id", K::Text, true, nullptr, true},
                                              {"emoji", K::Text, true, nullptr, true},
                                              {"server_ts", K::EpochMs, true, nullptr, true},
                                              {"reacted", K::Boolean, true, nullptr, true},
                                              {"waiting_since", K::EpochMs, false}},
                                             {"message_id", "reactor_id", "emoji"}};
    return t;
}

// created_at counts seconds here but milliseconds in messages, so the stored numbers cannot be
// compared directly.
const TableDef& memoriesTable() {
    static const TableDef& t = *new TableDef{"memories",
                                             {{"id", K::Text, true, nullptr, true},
                                              {"conversation_id", K::Text, true, nullptr, true},
                                              {"message_id", K::Text, false},
                                              {"content_encrypted", K::Bytes, true, nullptr, true},
                                              {"tags", K::Text, false},
                                              {"created_at", K::DateTime, true, kNowSeconds},
                                              {"synced_to_cloud", K::Boolean, true, "0"}},
                                             {"id"}};
    return t;
}

// A row written with only the four columns that lack a default starts at retry_count 0 and is
// stamped with the database's clock.
const TableDef& outboxTable() {
    static const TableDef& t = *new TableDef{"outbox",
                                             {{"id", K::Text, true, nullptr, true},
                                              {"conversation_id", K::Text, true, nullptr, true},
                                              {"ciphertext", K::Bytes, true, nullptr, true},
                                              {"recipient_ids", K::Text, true, nullptr, true},
                                              {"retry_count", K::Integer, true, "0"},
                                              {"queued_at", K::DateTime, true, kNowSeconds}},
                                             {"id"}};
    return t;
}

// last_message_at is kept in seconds and read_at in milliseconds; SQL that compares the two must
// multiply the first by 1000.
const TableDef& conversationsTable() {
    static const TableDef& t = *new TableDef{"conversations",
                                             {{"id", K::Text, true, nullptr, true},
                                              {"participant_id", K::Text, true, nullptr, true},
                                              {"participant_name", K::Text, false},
                                              {"last_message_at", K::DateTime, false},
                                              {"unread_count", K::Integer, true, "0"},
                                              {"conv_type", K::Text, true, "'direct'"},
                                              {"member_ids_json", K::Text, false},
                                              {"group_name", K::Text, false},
                                              {"member_count", K::Integer, true, "0"},
                                              {"group_admin_id", K::Text, false},
                                              {"read_at", K::EpochMs, false}},
                                             {"id"}};
    return t;
}

// One stored file can have several rows, one for each conversation and message that owns it. Both
// owner columns are NOT NULL with a default because SQLite treats NULLs in a key as distinct,
// which would let the same ownerless file be entered twice.
const TableDef& mediaFilesTable() {
    static const TableDef& t = *new TableDef{"media_files",
                                             {{"storage_key", K::Text, true, nullptr, true},
                                              {"conversation_id", K::Text, true, "''"},
                                              {"message_id", K::Text, true, "''"},
                                              {"filename", K::Text, true, nullptr, true},
                                              {"size_bytes", K::Integer, true, nullptr, true},
                                              {"saved_at", K::DateTime, true, kNowSeconds},
                                              {"channel_id", K::Text, false},
                                              {"expires_at", K::DateTime, false}},
                                             {"storage_key", "conversation_id", "message_id"}};
    return t;
}

// The defaults describe an upload that has not begun: part_size 0 and an empty JSON list in
// parts_json. staged_at fills itself from the clock, but deadline_at has no default and must be
// given.
const TableDef& attachmentUploadsTable() {
    static const TableDef& t = *new TableDef{"attachment_uploads",
                                             {{"blob_id", K::Text, true, nullptr, true},
                                              {"message_id", K::Text, true, nullptr, true},
                                              {"conversation_id", K::Text, true, nullptr, true},
                                              {"surface", K::Text, true, "'dm'"},
                                              {"server_id", K::Text, false},
                                              {"attachment_id", K::Text, false},
                                              {"storage_key", K::Text, false},
                                              {"blob_key", K::Bytes, true, nullptr, true},
                                              {"described", K::Bytes, true, nullptr, true},
                                              {"cipher_size", K::Integer, true, nullptr, true},
                                              {"upload_id", K::Text, false},
                                              {"part_size", K::Integer, true, "0"},
                                              {"parts_json", K::Text, true, "'[]'"},
                                              {"committed_expires_at", K::DateTime, false},
                                              {"mint_expires_at", K::DateTime, false},
                                              {"staged_at", K::DateTime, true, kNowSeconds},
                                              {"deadline_at", K::DateTime, true, nullptr, true}},
                                             {"blob_id"}};
    return t;
}

const TableDef& friendsTable() {
    static const TableDef& t = *new TableDef{
        "friends",
        {{"user_id", K::Text, true, nullptr, true}, {"username", K::Text, false}, {"avatar_hash", K::Text, false}},
        {"user_id"}};
    return t;
}

// The key is user_id alone, so there is one request per user whatever its direction; a request the
// other way conflicts with the stored row.
const TableDef& friendRequestsTable() {
    static const TableDef& t = *new TableDef{"friend_requests",
                                             {{"user_id", K::Text, true, nullptr, true},
                                              {"username", K::Text, false},
                                              {"avatar_hash", K::Text, false},
                                              {"direction", K::Text, true, nullptr, true},
                                              {"created_at", K::DateTime, true, kNowSeconds}},
                                             {"user_id"}};
    return t;
}

// A row inserted with only user_id means volume 1.0 and not muted.
const TableDef& userAudioPrefsTable() {
    static const TableDef& t = *new TableDef{
        "user_audio_prefs",
        {{"user_id", K::Text, true, nullptr, true}, {"volume", K::Real, true, "1.0"}, {"muted", K::Boolean, true, "0"}},
        {"user_id"}};
    return t;
}

// createSchema creates the typed tables in this order. A table missing here is not created in a
// new database, even if it has a definition above.
const std::vector<const TableDef*>& allTables() {
    static const auto& all = *new std::vector<const TableDef*>{
        &messagesTable(),       &messageReactionsTable(), &memoriesTable(),          &outboxTable(),
        &conversationsTable(),  &mediaFilesTable(),       &attachmentUploadsTable(), &friendsTable(),
        &friendRequestsTable(), &userAudioPrefsTable()};
    return all;
}

// Names the tables of rawDefinitions() without its indexes and in a different order. The list is
// kept by hand, so a new fixed-text table must be entered in both places.
const QStringList& rawTableNames() {
    static const auto& names = *new QStringList{"device_high_water",
                                                "known_devices",
                                                "predate_conversations",
                                                "app_flags",
                                                "server_channels",
                                                "secret_channel_unread",
                                                "consumed_messages",
                                                "held_changes",
                                                "server_roles",
                                                "servers",
                                                "avatar_cache",
                                                "face_directory",
                                                "ratchet_sessions",
                                                "skipped_message_keys",
                                                "weekly_prekeys",
                                                "one_time_prekeys",
                                                "key_pins",
                                                "sender_keys",
                                                "sender_key_handed_to",
                                                "parked_messages",
                                                "opened_bot_seals",
                                                "opened_first_messages",
                                                "blocked_users"};
    return names;
}

// Returns the SQL for a fixed-text table or index. Typed tables are not known here: asking for
// "messages" throws DataError, as does a misspelled name, so a wrong name in a step stops the
// migration.
QString rawDefinition(const QString& name) {
    if (name == "messages_conv_created_idx") return kMessagesConvCreatedIdx;
    if (name == "messages_reply_to_idx") return kMessagesReplyToIdx;
    for (const auto& [n, sql] : rawDefinitions()) {
        if (n == name) return sql;
    }
    throw DataError("no definition named " + name.toStdString());
}

// Creates what is missing and can be run again, since each statement says IF NOT EXISTS. Typed
// tables go first because the two message indexes need the messages table. It neither opens a
// transaction nor sets the user version; both are left to the caller.
void createSchema(Conn& c) {
    for (const TableDef* t : allTables()) c.exec(t->createSql());
    c.exec(kMessagesConvCreatedIdx);
    c.exec(kMessagesReplyToIdx);
    for (const auto& [name, sql] : rawDefinitions()) c.exec(sql);
}

// Runs the steps after `from` up to and including `to`: from 38 to 41 runs 39, 40 and 41.
void migrate(Conn& c, int from, int to) {
    if (from >= kSchemaVersion) {
        // A newer file: nothing applies and nothing is wiped.
        c.setUserVersion(kSchemaVersion);
        return;
    }
    for (int step = from + 1; step <= to; ++step) {
        // There are no steps below 34, so a file at 30 starts with step 34. The skipped numbers
        // are not recorded either.
        if (step < 34) continue;
        // The step and its number share one transaction, so the stored version tells which step
        // finished last and an interrupted run resumes with the next one. Steps such as a plain
        // ADD COLUMN depend on this, as they would fail if run twice.
        c.transaction([&](Conn& tx) {
            runStep(tx, step);
            tx.setUserVersion(step);
        });
    }
}

// Deletes all stored data and leaves an empty current schema. Dropping and creating share one
// transaction, so a failure midway does not leave a half-empty database. The user version is not
// touched here.
void dropAllAndCreate(Conn& c) {
    c.transaction([](Conn& tx) {
        std::vector<QString> names;
        // Names come from the database itself, so tables that no definition mentions any more go
        // too. Those beginning with sqlite_ belong to SQLite, which refuses to drop them.
        tx.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
                  {}, [&](const Statement& s) { names.push_back(s.text(0)); });
        // Runs after the select has finished, because SQLite refuses to drop a table while a
        // statement is still reading. Indexes and triggers go with their tables.
        for (const auto& n : names) tx.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(n)));
        createSchema(tx);
    });
}

}  // namespace kavru::storage
