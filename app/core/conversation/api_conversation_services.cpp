#include "core/conversation/api_conversation_services.h"

namespace kavru::conversation {
namespace {

CreatedConversation createdOf(const kavru::Conversation& c) {
    return CreatedConversation{c.id, c.createdAt, c.groupAdminId};
}

}  // namespace

QCoro::Task<UserProfile> ApiConversationServices::getUserById(QString userId) {
    auto reading = users_.getUserById(userId);
    co_return co_await std::move(reading);
}

QCoro::Task<CreatedConversation> ApiConversationServices::createConversation(QString userId) {
    const kavru::Conversation c = co_await conversations_.createConversation(userId);
    co_return createdOf(c);
}

QCoro::Task<CreatedConversation> ApiConversationServices::createGroup(QByteArray nameUtf8, QStringList memberIds) {
    const kavru::Conversation c = co_await conversations_.createGroup(nameUtf8, memberIds);
    co_return createdOf(c);
}

QCoro::Task<void> ApiConversationServices::addMember(QString conversationId, QString userId) {
    co_await conversations_.addMember(conversationId, userId);
}

QCoro::Task<void> ApiConversationServices::removeMember(QString conversationId, QString userId) {
    co_await conversations_.removeMember(conversationId, userId);
}

QCoro::Task<std::vector<ConversationMember>> ApiConversationServices::getMembers(QString conversationId) {
    auto reading = conversations_.getMembers(conversationId);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> ApiConversationServices::ownUserId() {
    return tokens_.getUserId();
}

QCoro::Task<void> ApiConversationServices::markDeleted(QString userId) {
    auto marking = faces_.markDeleted(std::move(userId));
    co_await marking;
}

QCoro::Task<void> ApiConversationServices::upsertUserStamp(QString userId, std::optional<QString> stamp) {
    return faces_.upsertStamped(FaceKind::user, std::move(userId), std::move(stamp));
}

QCoro::Task<void> ApiConversationServices::upsertMembers(std::vector<ConversationMember> members) {
    auto upserting = faces_.upsertMembers(std::move(members));
    co_await upserting;
}

void ApiConversationServices::invalidateDeviceCacheForUser(const QString& userId) {
    senderKeys_.invalidateDeviceCacheForUser(userId.toStdString());
}

QCoro::Task<void> ApiConversationServices::mustRenew(QString scopeId) {
    auto renewing = senderKeys_.mustRenew(scopeId.toStdString());
    co_await renewing;
}

}  // namespace kavru::conversation
