#pragma once

// Typed statements over the ten generated tables: inserts, upserts and
// updates built from a table description and a companion's columns, with
// the integrity check before any SQL runs and the table's change
// announcement after it.

#include "core/storage/rows.h"
#include "core/storage/schema.h"

#include <optional>

namespace kavru::storage {

// The bound value of an optional column: NULL when absent.
inline SqlValue optionalValue(const std::optional<QString>& v) {
    return v ? SqlValue(*v) : SqlValue{};
}
inline SqlValue optionalValue(const std::optional<int64_t>& v) {
    return v ? SqlValue(*v) : SqlValue{};
}

enum class InsertMode {
    Plain,             // a row with an existing key is refused by the database
    UpdateOnConflict,  // on the primary key, overwrite only the given columns
    IgnoreOnConflict,  // on any conflict, keep the stored row
};

// Refuses NULL in NOT NULL columns and, when inserting, missing required
// columns; columns with a converter are left out. Throws DataError naming
// the columns.
void validateIntegrity(const TableDef& table, const Columns& columns, bool isInserting);

// Answers the new row's rowid (0 when nothing was inserted).
int64_t insertRow(Conn& c, const TableDef& table, const Columns& columns, InsertMode mode = InsertMode::Plain);

// UPDATE table SET <columns> WHERE <where>; answers the number of rows changed.
int64_t updateRows(Conn& c, const TableDef& table, const Columns& columns, const QString& where,
                   const std::vector<SqlValue>& whereParams);

// DELETE FROM table [WHERE <where>]; answers the number of rows removed.
int64_t deleteRows(Conn& c, const TableDef& table, const QString& where = {},
                   const std::vector<SqlValue>& whereParams = {});

}  // namespace kavru::storage
