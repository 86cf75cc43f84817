#include "core/storage/typed.h"

#include <QStringList>

#include <string>
#include <unordered_map>

namespace kavru::storage {

void validateIntegrity(const TableDef& table, const Columns& columns, bool isInserting) {
    QStringList nulls;
    QStringList missing;
    for (const auto& [name, value] : columns) {
        const ColumnDef* col = table.column(QString::fromLatin1(name));
        if (!col || col->hasConverter()) continue;
        if (col->notNull && std::holds_alternative<std::monostate>(value)) nulls << QString::fromLatin1(name);
    }
    if (isInserting) {
        for (const auto& col : table.columns) {
            if (!col.required || col.hasConverter()) continue;
            bool present = false;
            for (const auto& [name, value] : columns) {
                if (QLatin1String(name) == QLatin1String(col.name)) present = true;
            }
            if (!present) missing << QString::fromLatin1(col.name);
        }
    }
    if (nulls.isEmpty() && missing.isEmpty()) return;
    QString msg = QStringLiteral("refused write to %1:").arg(QLatin1String(table.name));
    if (!missing.isEmpty()) msg += QStringLiteral(" missing required %1;").arg(missing.join(", "));
    if (!nulls.isEmpty()) msg += QStringLiteral(" NULL in NOT NULL %1;").arg(nulls.join(", "));
    throw DataError(msg.toStdString());
}

namespace {
// The INSERT text depends only on the table, the columns given and the
// mode; it is built once per shape.
const QString& insertSql(const TableDef& table, const Columns& columns, InsertMode mode) {
    thread_local std::unordered_map<std::string, QString> cache;
    std::string key = table.name;
    key += char('0' + static_cast<int>(mode));
    for (const auto& [name, value] : columns) {
        key += ',';
        key += name;
    }
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QStringList names, marks, updates;
    for (const auto& [name, value] : columns) {
        const QString quoted = quoteIdentifier(QString::fromLatin1(name));
        names << quoted;
        marks << QStringLiteral("?");
        bool isKey = false;
        for (const char* k : table.primaryKey) {
            if (QLatin1String(k) == QLatin1String(name)) isKey = true;
        }
        if (!isKey && QLatin1String(name) != QLatin1String("rowid"))
            updates << QStringLiteral("%1 = excluded.%1").arg(quoted);
    }
    QString sql = QStringLiteral("INSERT %1INTO %2 (%3) VALUES (%4)")
                      .arg(mode == InsertMode::IgnoreOnConflict ? QStringLiteral("OR IGNORE ") : QString(),
                           quoteIdentifier(QString::fromLatin1(table.name)), names.join(", "), marks.join(", "));
    if (mode == InsertMode::UpdateOnConflict) {
        QStringList keys;
        for (const char* k : table.primaryKey) keys << quoteIdentifier(QString::fromLatin1(k));
        sql += QStringLiteral(" ON CONFLICT (%1) DO ").arg(keys.join(", "));
        sql += updates.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + updates.join(", ");
    }
    return cache.emplace(std::move(key), std::move(sql)).first->second;
}
}  // namespace

int64_t insertRow(Conn& c, const TableDef& table, const Columns& columns, InsertMode mode) {
    validateIntegrity(table, columns, true);
    std::vector<SqlValue> params;
    params.reserve(columns.size());
    for (const auto& [name, value] : columns) params.push_back(value);
    const int64_t changed = c.execute(insertSql(table, columns, mode), params);
    c.announce(QString::fromLatin1(table.name));
    return changed > 0 ? c.lastInsertRowid() : 0;
}

int64_t updateRows(Conn& c, const TableDef& table, const Columns& columns, const QString& where,
                   const std::vector<SqlValue>& whereParams) {
    if (columns.empty()) return 0;
    validateIntegrity(table, columns, false);
    QStringList sets;
    std::vector<SqlValue> params;
    for (const auto& [name, value] : columns) {
        sets << QStringLiteral("%1 = ?").arg(quoteIdentifier(QString::fromLatin1(name)));
        params.push_back(value);
    }
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    const int64_t changed =
        c.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(quoteIdentifier(QString::fromLatin1(table.name)), sets.join(", "), where),
                  params);
    if (changed > 0) c.announce(QString::fromLatin1(table.name));
    return changed;
}

int64_t deleteRows(Conn& c, const TableDef& table, const QString& where, const std::vector<SqlValue>& whereParams) {
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(QString::fromLatin1(table.name)));
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    const int64_t changed = c.execute(sql, whereParams);
    if (changed > 0) c.announce(QString::fromLatin1(table.name));
    return changed;
}

}  // namespace kavru::storage
