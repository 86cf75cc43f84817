#pragma once

// Creating direct and group conversations at the service and recording them
// in the local conversations table before returning; adding and removing
// group members.

#include "core/network/conversation_api.h"
#include "core/network/user_api.h"
#include "core/storage/rows.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::conversation {

enum class GroupFormRefusal { tooFewMembers, noName };

// A group form refused before anything is sent.
class GroupFormException : public std::runtime_error {
public:
    GroupFormException(const char* message, GroupFormRefusal refusal)
        : std::runtime_error(message), refusal_(refusal) {}
    GroupFormRefusal refusal() const noexcept { return refusal_; }

private:
    GroupFormRefusal refusal_;
};

// The other members of a new group: distinct, sorted by character codes,
// without the own id. Throws GroupFormException for fewer than two others
// or a blank name; answers the trimmed name with them.
struct GroupForm {
    QStringList others;
    QString name;
};
GroupForm checkGroupForm(const QStringList& memberIds, const QString& name, const QString& ownUserId);

struct CreatedConversation {
    QString id;
    QDateTime createdAt;
    std::optional<QString> groupAdminId;
};

// The service calls, the picture directory, the session and the sender keys
// as these functions use them.
class ConversationServices {
public:
    virtual ~ConversationServices() = default;
    virtual QCoro::Task<UserProfile> getUserById(QString userId) = 0;
    virtual QCoro::Task<CreatedConversation> createConversation(QString userId) = 0;
    virtual QCoro::Task<CreatedConversation> createGroup(QByteArray nameUtf8, QStringList memberIds) = 0;
    virtual QCoro::Task<void> addMember(QString conversationId, QString userId) = 0;
    virtual QCoro::Task<void> removeMember(QString conversationId, QString userId) = 0;
    virtual QCoro::Task<std::vector<ConversationMember>> getMembers(QString conversationId) = 0;
    virtual QCoro::Task<std::optional<QString>> ownUserId() = 0;
    virtual QCoro::Task<void> markDeleted(QString userId) = 0;
    virtual QCoro::Task<void> upsertUserStamp(QString userId, std::optional<QString> stamp) = 0;
    virtual QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members) = 0;
    virtual void invalidateDeviceCacheForUser(const QString& userId) = 0;
    virtual QCoro::Task<void> mustRenew(QString scopeId) = 0;
};

// The conversations table as these functions write it.
class ConversationRows {
public:
    virtual ~ConversationRows() = default;
    // Inserts when no row of that id exists; answers whether it inserted.
    virtual QCoro::Task<bool> insertIfAbsent(storage::ConversationsCompanion row) = 0;
    // Writes the given fields of an existing row; a missing row is not created.
    virtual QCoro::Task<void> update(QString id, storage::ConversationsCompanion changes) = 0;
};

// The rows over the local database.
class DatabaseConversationRows : public ConversationRows {
public:
    explicit DatabaseConversationRows(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<bool> insertIfAbsent(storage::ConversationsCompanion row) override;
    QCoro::Task<void> update(QString id, storage::ConversationsCompanion changes) override;

private:
    storage::AppDatabase& db_;
};

QCoro::Task<QString> ensureDirectConversation(ConversationServices& services, ConversationRows& rows, QString userId);
QCoro::Task<QString> createGroupConversation(ConversationServices& services, ConversationRows& rows,
                                             QStringList memberIds, QString name);
QCoro::Task<QStringList> addGroupMembers(ConversationServices& services, ConversationRows& rows, QString conversationId,
                                         QStringList memberIds);
QCoro::Task<QStringList> removeGroupMember(ConversationServices& services, ConversationRows& rows,
                                           QString conversationId, QString userId);

}  // namespace kavru::conversation
