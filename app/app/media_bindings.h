#pragma once

// The media area joined to the sync engine: the picture directory's hand-
// offs (names and picture stamps from events, member lists and the friends
// refresh; deleted accounts) on the face directory, the removal of stored
// media of deleted messages and left channels on the media store, and the
// upload resumer's ports on the upload manager and the attachment sends.

#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
#include "core/social/friends_sync.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/sync/picture_directory.h"

namespace kavru {
class ServiceRegistry;
class WsManager;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {
class AttachmentMessageSender;
}

namespace kavru::media {
class AttachmentUploadManager;
class AvatarCache;
class FaceDirectory;
class MediaStore;
}  // namespace kavru::media

namespace kavru {

// What the sync engine learns of names, pictures and deleted accounts,
// written to the face directory. After a friends refresh the cached user
// pictures nobody listed any more are pruned.
class DirectoryFaceHandOffs final : public sync::FaceUpdates, public sync::DeletedAccounts, public sync::FriendFaces {
public:
    DirectoryFaceHandOffs(media::FaceDirectory& faces, media::AvatarCache& avatars, storage::AppDatabase& db)
        : faces_(faces), avatars_(avatars), db_(db) {}

    QCoro::Task<void> applyIdentity(sync::UserIdentityUpsert upsert) override;
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members) override;
    QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) override;
    QCoro::Task<void> markDeleted(QString userId) override;
    QCoro::Task<bool> knownDeleted(QString userId) override;
    QCoro::Task<bool> askDeleted(QString userId) override;
    int64_t directoryWriteCount() override;
    QCoro::Task<void> recordPeople(std::vector<sync::FriendEntry> people, int64_t unlessWrittenSince) override;
    QCoro::Task<void> ownProfileRead(UserProfile profile) override;

private:
    media::FaceDirectory& faces_;
    media::AvatarCache& avatars_;
    storage::AppDatabase& db_;
};

// Stored media of deleted messages, cleared secret channels and channels
// gone from a server, removed from the media store.
class StoreMediaRemoval final : public sync::MediaFileRemover, public sync::ChannelMedia {
public:
    explicit StoreMediaRemoval(media::MediaStore& store) : store_(store) {}

    QCoro::Task<void> removeFile(QString storageKey, sync::MediaOwner owner) override;
    QCoro::Task<void> removeChannelMedia(QString channelId) override;
    QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) override;

private:
    media::MediaStore& store_;
};

// The resumer's ports: connects of the socket, the upload manager's sweep
// and pending uploads, and the attachment sends' retry (none yet: a retry
// fails as an attachment failure).
class ManagerUploadResume final : public sync::UploadResumePorts {
public:
    ManagerUploadResume(WsManager& socket, media::AttachmentUploadManager& uploads,
                        sync::AttachmentMessageSender* attachments)
        : socket_(socket), uploads_(uploads), attachments_(attachments) {}

    Subscription onConnected(std::function<void()> listener) override;
    QCoro::Task<void> sweep() override;
    QCoro::Task<QStringList> pendingUploads() override;
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override;

private:
    WsManager& socket_;
    media::AttachmentUploadManager& uploads_;
    sync::AttachmentMessageSender* attachments_;
};

void registerMediaBindings(ServiceRegistry& registry);

}  // namespace kavru
