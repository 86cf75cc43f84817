#pragma once

// The conversation functions' services over the service's API classes, the
// session, the sender keys and the picture directory.

#include "core/conversation/conversation_creation.h"
#include "core/network/conversation_api.h"
#include "core/network/user_api.h"
#include "core/crypto/sender_key_manager.h"
#include "core/settings/token_storage.h"
#include "core/sync/picture_directory.h"

namespace kavru::conversation {

class ApiConversationServices final : public ConversationServices {
public:
    // All references must outlive this object.
    ApiConversationServices(const ConversationApi& conversations, const UserApi& users, TokenStorage& tokens,
                            crypto::SenderKeyManager& senderKeys, sync::FaceUpdates& faces)
        : conversations_(conversations), users_(users), tokens_(tokens), senderKeys_(senderKeys), faces_(faces) {}

    QCoro::Task<UserProfile> getUserById(QString userId) override;
    QCoro::Task<CreatedConversation> createConversation(QString userId) override;
    QCoro::Task<CreatedConversation> createGroup(QByteArray nameUtf8, QStringList memberIds) override;
    QCoro::Task<void> addMember(QString conversationId, QString userId) override;
    QCoro::Task<void> removeMember(QString conversationId, QString userId) override;
    QCoro::Task<std::vector<ConversationMember>> getMembers(QString conversationId) override;
    QCoro::Task<std::optional<QString>> ownUserId() override;
    QCoro::Task<void> markDeleted(QString userId) override;
    QCoro::Task<void> upsertUserStamp(QString userId, std::optional<QString> stamp) override;
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members) override;
    void invalidateDeviceCacheForUser(const QString& userId) override;
    QCoro::Task<void> mustRenew(QString scopeId) override;

private:
    const ConversationApi& conversations_;
    const UserApi& users_;
    TokenStorage& tokens_;
    crypto::SenderKeyManager& senderKeys_;
    sync::FaceUpdates& faces_;
};

}  // namespace kavru::conversation
