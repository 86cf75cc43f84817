#pragma once

// The router's database steps for conversation, group and member events:
// the snapshot a decision reads, and the application of the decisions'
// effects to the conversations table.

#include "core/sync/inbound/conversation_events.h"

#include <QCoroTask>

#include <optional>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {

// A member list as the conversations table stores it: a JSON array of ids.
QString idsJson(const QStringList& ids);

QCoro::Task<bool> conversationExists(storage::AppDatabase& db, QString id);
QCoro::Task<std::optional<ConversationSnapshot>> conversationSnapshot(storage::AppDatabase& db, QString id);

// Inserts the direct conversation unless a row appeared meanwhile; then the
// row is marked direct with two members and keeps a name it already has.
QCoro::Task<void> applyDirectInsert(storage::AppDatabase& db, DirectConversationInsert insert);
// Inserts the group; a row that appeared meanwhile is updated (its members
// only when they are known).
QCoro::Task<void> applyGroupInsert(storage::AppDatabase& db, GroupConversationInsert insert);
QCoro::Task<void> applyGroupRename(storage::AppDatabase& db, QString conversationId, QString name);
// Replaces the member list; the member count is left as it is.
QCoro::Task<void> applyMemberList(storage::AppDatabase& db, QString conversationId, QStringList members);

}  // namespace kavru::sync
