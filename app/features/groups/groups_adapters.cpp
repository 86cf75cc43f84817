#include "features/groups/groups_adapters.h"

#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/picture_directory.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kavru::groups {

QCoro::Task<std::vector<storage::Friend>> DatabaseFriendsReader::getFriends() {
    auto read = db_.run(storage::q::getFriends);
    co_return co_await std::move(read);
}

QCoro::Task<QString> SyncGroupCreator::createGroup(QStringList memberIds, QString name) {
    auto create = conversation::createGroupConversation(services_, rows_, std::move(memberIds), std::move(name));
    co_return co_await std::move(create);
}

QCoro::Task<std::optional<QString>> ApiGroupInfoServices::ownUserId() {
    auto read = tokens_.getUserId();
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<QString>> ApiGroupInfoServices::storedGroupName(QString conversationId) {
    auto job = [conversationId](storage::Conn& c) {
        return c.scalarText(QStringLiteral("SELECT group_name FROM conversations WHERE id = ?"),
                            {storage::SqlValue(conversationId)});
    };
    auto read = db_.run(job);
    co_return co_await std::move(read);
}

QCoro::Task<std::vector<ConversationMember>> ApiGroupInfoServices::getMembers(QString conversationId) {
    auto fetch = conversations_.getMembers(conversationId);
    co_return co_await std::move(fetch);
}

QCoro::Task<void> ApiGroupInfoServices::recordMembers(std::vector<ConversationMember> members) {
    auto record = faces_.upsertMembers(std::move(members));
    co_await std::move(record);
}

QCoro::Task<void> ApiGroupInfoServices::renameGroup(QString conversationId, QString name) {
    auto send = conversations_.updateGroupName(conversationId, name.toUtf8());
    co_await std::move(send);
    storage::ConversationsCompanion changes;
    changes.groupName = std::optional<QString>(name);
    auto store = rows_.update(conversationId, changes);
    co_await std::move(store);
}

QCoro::Task<QString> ApiGroupInfoServices::createInvite(QString conversationId) {
    auto invite = invites_.createInvite(conversationId);
    const InviteCreateData data = co_await std::move(invite);
    co_return data.inviteUrl;
}

QCoro::Task<void> ApiGroupInfoServices::addMembers(QString conversationId, QStringList userIds) {
    auto add = conversation::addGroupMembers(services_, rows_, std::move(conversationId), std::move(userIds));
    co_await std::move(add);
}

QCoro::Task<void> ApiGroupInfoServices::removeMember(QString conversationId, QString userId) {
    auto remove = conversation::removeGroupMember(services_, rows_, std::move(conversationId), std::move(userId));
    co_await std::move(remove);
}

QCoro::Task<void> ApiGroupInfoServices::leave(QString conversationId, QString ownId) {
    auto leave = conversations_.removeMember(conversationId, ownId);
    co_await std::move(leave);
}

QCoro::Task<void> uploadGroupPicture(const AvatarApi& avatars, ConversationListRefresh* list, QString conversationId,
                                     QByteArray jpeg) {
    auto upload = avatars.uploadIcon(FaceKind::group, conversationId, jpeg);
    co_await std::move(upload);
    if (list) list->refreshConversationList();
}

void QtTextClipboard::setText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

}  // namespace kavru::groups
