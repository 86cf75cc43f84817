#pragma once

// The groups area's ports over the real services.

#include "core/conversation/conversation_creation.h"
#include "core/network/invite_api.h"
#include "features/groups/groups_ports.h"

namespace kavru {
class TokenStorage;
}
namespace kavru::storage {
class AppDatabase;
}
namespace kavru::sync {
class FaceUpdates;
}

namespace kavru::groups {

class DatabaseFriendsReader final : public FriendsReader {
public:
    explicit DatabaseFriendsReader(storage::AppDatabase& db) : db_(db) {}
    QCoro::Task<std::vector<storage::Friend>> getFriends() override;

private:
    storage::AppDatabase& db_;
};

class SyncGroupCreator final : public GroupCreator {
public:
    SyncGroupCreator(conversation::ConversationServices& services, conversation::ConversationRows& rows)
        : services_(services), rows_(rows) {}
    QCoro::Task<QString> createGroup(QStringList memberIds, QString name) override;

private:
    conversation::ConversationServices& services_;
    conversation::ConversationRows& rows_;
};

class ApiGroupInfoServices final : public GroupInfoServices {
public:
    ApiGroupInfoServices(const ConversationApi& conversations, const InviteApi& invites, TokenStorage& tokens,
                         storage::AppDatabase& db, sync::FaceUpdates& faces,
                         conversation::ConversationServices& services, conversation::ConversationRows& rows)
        : conversations_(conversations),
          invites_(invites),
          tokens_(tokens),
          db_(db),
          faces_(faces),
          services_(services),
          rows_(rows) {}

    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<std::optional<QString>> storedGroupName(QString conversationId) override;
    QCoro::Task<std::vector<ConversationMember>> getMembers(QString conversationId) override;
    QCoro::Task<void> recordMembers(std::vector<ConversationMember> members) override;
    QCoro::Task<void> renameGroup(QString conversationId, QString name) override;
    QCoro::Task<QString> createInvite(QString conversationId) override;
    QCoro::Task<void> addMembers(QString conversationId, QStringList userIds) override;
    QCoro::Task<void> removeMember(QString conversationId, QString userId) override;
    QCoro::Task<void> leave(QString conversationId, QString ownId) override;

private:
    const ConversationApi& conversations_;
    const InviteApi& invites_;
    TokenStorage& tokens_;
    storage::AppDatabase& db_;
    sync::FaceUpdates& faces_;
    conversation::ConversationServices& services_;
    conversation::ConversationRows& rows_;
};

// Stores a group's picture at the service (the JPEG bytes), then asks the
// conversation list to read again. Failures propagate.
QCoro::Task<void> uploadGroupPicture(const AvatarApi& avatars, ConversationListRefresh* list, QString conversationId,
                                     QByteArray jpeg);

class QtTextClipboard final : public TextClipboard {
public:
    void setText(const QString& text) override;
};

}  // namespace kavru::groups
