/*
 * Connects the conversation list to the network APIs and to two alternative stores for names and
 * pictures. Each method starts one underlying task, or a few in sequence, and waits for it, so an
 * error reaches the caller and stops the steps after it. The two stores differ in group pictures:
 * one also prunes the avatar cache, the other records stamps and nothing more.
 */
#include "features/conversations/conversation_list_ports.h"

#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/sync/picture_directory.h"

#include <QSet>

namespace kavru::conversations {

QCoro::Task<std::vector<kavru::Conversation>> ApiConversationDirectory::listConversations() {
    auto listing = conversations_.listConversations();
    co_return co_await std::move(listing);
}

QCoro::Task<std::vector<kavru::ConversationMember>> ApiConversationDirectory::getMembers(QString conversationId) {
    // The id is a by-value parameter and so lives in the coroutine's frame until the request has
    // finished.
    auto members = conversations_.getMembers(conversationId);
    co_return co_await std::move(members);
}

QCoro::Task<kavru::UserProfile> ApiConversationDirectory::getUserById(QString userId) {
    auto profile = users_.getUserById(userId);
    co_return co_await std::move(profile);
}

QCoro::Task<void> DirectoryConversationFaces::markDeleted(QString userId) {
    auto marking = faces_.markDeleted(std::move(userId));
    co_await std::move(marking);
}

QCoro::Task<void> DirectoryConversationFaces::upsertMembers(std::vector<kavru::ConversationMember> members) {
    auto writing = faces_.upsertMembers(std::move(members));
    co_await std::move(writing);
}

QCoro::Task<void> DirectoryConversationFaces::upsertUser(QString userId, std::optional<QString> stamp,
                                                         std::optional<QString> displayName,
                                                         std::optional<QString> username) {
    // The id is copied into both maps because each is keyed by it; stamp and names then go out in
    // a single write.
    std::map<QString, std::optional<QString>> stamps{{userId, std::move(stamp)}};
    std::map<QString, media::FaceNamesIn> names{
        {userId, media::FaceNamesIn{std::move(displayName), std::move(username)}}};
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names));
    co_await std::move(writing);
}

QCoro::Task<void> DirectoryConversationFaces::keepGroupPictures(std::map<QString, std::optional<QString>> stamps) {
    // Collected before the stamps are moved into the write. Groups with no stamp are kept too,
    // since being listed is what counts; an empty map leaves nothing to keep.
    QSet<QString> keep;
    for (const auto& [id, stamp] : stamps) keep.insert(id);
    auto writing = faces_.upsertManyStamped(FaceKind::group, std::move(stamps));
    co_await std::move(writing);
    // Pruning follows the write, so a failed write leaves the cached pictures untouched.
    auto pruning = avatars_.prune(FaceKind::group, std::move(keep));
    co_await std::move(pruning);
}

QCoro::Task<void> PictureDirectoryFaces::markDeleted(QString userId) {
    auto marking = faces_.markDeleted(std::move(userId));
    co_await std::move(marking);
}

QCoro::Task<void> PictureDirectoryFaces::upsertMembers(std::vector<kavru::ConversationMember> members) {
    auto writing = faces_.upsertMembers(std::move(members));
    co_await std::move(writing);
}

QCoro::Task<void> PictureDirectoryFaces::upsertUser(QString userId, std::optional<QString> stamp,
                                                    std::optional<QString> displayName,
                                                    std::optional<QString> username) {
    // Stamp and names are separate writes here, so a failure in the second leaves the new stamp in
    // place.
    auto stamping = faces_.upsertStamped(FaceKind::user, userId, std::move(stamp));
    co_await std::move(stamping);
    // When no identity can be formed from the names, only the stamp is recorded.
    if (auto identity = sync::identityUpsertFrom(userId, username, displayName)) {
        auto naming = faces_.applyIdentity(std::move(*identity));
        co_await std::move(naming);
    }
}

QCoro::Task<void> PictureDirectoryFaces::keepGroupPictures(std::map<QString, std::optional<QString>> stamps) {
    // Groups are written one after another; if one fails, the earlier ones stay recorded and the
    // rest are not tried. The references stay valid across the awaits because the map belongs to
    // this coroutine.
    for (auto& [id, stamp] : stamps) {
        auto stamping = faces_.upsertStamped(FaceKind::group, id, stamp);
        co_await std::move(stamping);
    }
}

}  // namespace kavru::conversations
