#pragma once

// Message scopes: every end-to-end encrypted message belongs to a direct
// conversation, a group, or a secret channel. Resolved from the local
// database alone.

#include "core/storage/rows.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavru::storage {
class AppDatabase;
class Conn;
}  // namespace kavru::storage

namespace kavru::messages {

enum class MessageScopeKind { direct, group, secret };

struct MessageScope {
    MessageScopeKind kind = MessageScopeKind::direct;
    QString id;
    QStringList memberIds;
    bool operator==(const MessageScope&) const = default;
};

MessageScopeKind messageScopeKindFromConvType(const QString& convType);
// The scope of a stored conversation row. A malformed group member list
// gives no members; a direct scope holds exactly the peer.
MessageScope scopeOfConversation(const storage::Conversation& row);

// The synchronous forms, for use inside a transaction.
std::optional<MessageScope> resolveScope(storage::Conn& c, const QString& id);
std::vector<MessageScope> scopesSharedWith(storage::Conn& c, const QString& userId);

class MessageScopeResolver {
public:
    explicit MessageScopeResolver(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<std::optional<MessageScope>> resolve(QString id);
    QCoro::Task<std::vector<MessageScope>> scopesSharedWith(QString userId);

private:
    storage::AppDatabase& db_;
};

}  // namespace kavru::messages
