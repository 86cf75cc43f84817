#pragma once

// The schema of the local database: the ten typed tables described column
// by column, the fixed-text tables and indexes, creation, the numbered
// upgrade steps and the drop phase of the upgrade wipe.

#include "core/storage/sql.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kavru::storage {

inline constexpr int kSchemaVersion = 45;

// How a column's values are kept (the typed tables only).
enum class ColumnKind { Text, Integer, Real, Bytes, Boolean, DateTime, EpochMs, DeletedBy };

struct ColumnDef {
    const char* name;
    ColumnKind kind;
    bool notNull;
    const char* defaultSql = nullptr;  // SQL default, or none
    bool required = false;             // must be present on insert

    QString sqlType() const;
    // "name" TYPE NOT NULL DEFAULT x CHECK (...)
    QString definition() const;
    // Converted columns are left out of the integrity test.
    bool hasConverter() const { return kind == ColumnKind::EpochMs || kind == ColumnKind::DeletedBy; }
};

struct TableDef {
    const char* name;
    std::vector<ColumnDef> columns;
    std::vector<const char*> primaryKey;

    const ColumnDef* column(const QString& name) const;
    // CREATE TABLE IF NOT EXISTS under this name or an alias.
    QString createSql(const QString& asName = {}) const;
};

// The typed tables, in schema order (`AppDatabase::allTables`).
const TableDef& messagesTable();
const TableDef& messageReactionsTable();
const TableDef& memoriesTable();
const TableDef& outboxTable();
const TableDef& conversationsTable();
const TableDef& mediaFilesTable();
const TableDef& attachmentUploadsTable();
const TableDef& friendsTable();
const TableDef& friendRequestsTable();
const TableDef& userAudioPrefsTable();
const std::vector<const TableDef*>& allTables();

// Names of the fixed-text tables in wipe order.
const QStringList& rawTableNames();

// Runs every definition (IF NOT EXISTS): typed tables, the two message
// indexes, then the fixed-text definitions in creation order.
void createSchema(Conn& c);

// Brings a database of `from` (33..44) up step by step; each step and its
// version write commit together. A version above 45 is only re-stamped.
void migrate(Conn& c, int from, int to = kSchemaVersion);

// Drops every table of the file (names quoted) and creates the schema,
// in one transaction. The version is written by the caller.
void dropAllAndCreate(Conn& c);

// Individual definitions, used by the steps and by tests that build old files.
QString rawDefinition(const QString& name);  // a table or index by name

}  // namespace kavru::storage
