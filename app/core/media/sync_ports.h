#pragma once

// The sync engine's ports answered by the media area: what the engine
// learns of names, pictures and deleted accounts written to the face
// directory, the removal of stored media of deleted messages and left
// channels from the media store, the upload resumer's ports on the upload
// manager and the attachment sends, the attachment sends' ports on the
// upload manager, the describer and the outbox, and the database's
// back-up exclusion on the media platform. `registerMedia` registers them.

#include "base/stream/subscription.h"
#include "core/community/server_list_ports.h"
#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
#include "core/social/friends_sync.h"
#include "core/storage/storage_paths.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/sync/picture_directory.h"

#include <functional>

namespace kavru {
class ServerTime;
class ServiceRegistry;
class WsManager;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {
class OutboxManager;
}

namespace kavru::media {

class AttachmentSender;
class AttachmentUploadManager;
class AvatarCache;
class FaceDirectory;
class MediaPlatform;
class MediaStore;

// What the sync engine learns of names, pictures and deleted accounts,
// written to the face directory. After a friends refresh the cached user
// pictures nobody listed any more are pruned.
class DirectoryFaceHandOffs final : public sync::FaceUpdates, public sync::DeletedAccounts, public social::FriendFaces {
public:
    DirectoryFaceHandOffs(FaceDirectory& faces, AvatarCache& avatars, storage::AppDatabase& db)
        : faces_(faces), avatars_(avatars), db_(db) {}

    QCoro::Task<void> applyIdentity(sync::UserIdentityUpsert upsert) override;
    QCoro::Task<void> upsertMembers(std::vector<ConversationMember> members) override;
    QCoro::Task<void> upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) override;
    QCoro::Task<void> markDeleted(QString userId) override;
    QCoro::Task<bool> knownDeleted(QString userId) override;
    QCoro::Task<bool> askDeleted(QString userId) override;
    int64_t directoryWriteCount() override;
    QCoro::Task<void> recordPeople(std::vector<social::FriendEntry> people, int64_t unlessWrittenSince) override;
    QCoro::Task<void> ownProfileRead(UserProfile profile) override;

private:
    FaceDirectory& faces_;
    AvatarCache& avatars_;
    storage::AppDatabase& db_;
};

// Stored media of deleted messages, cleared secret channels and channels
// gone from a server, removed from the media store.
class StoreMediaRemoval final : public messages::MediaFileRemover, public community::ChannelMedia {
public:
    explicit StoreMediaRemoval(MediaStore& store) : store_(store) {}

    QCoro::Task<void> removeFile(QString storageKey, MediaOwner owner) override;
    QCoro::Task<void> removeChannelMedia(QString channelId) override;
    QCoro::Task<void> pruneChannelMedia(QSet<QString> channelIds) override;

private:
    MediaStore& store_;
};

// Server pictures in the face directory and the avatar cache.
class DirectoryServerPictures final : public community::ServerPictures {
public:
    DirectoryServerPictures(FaceDirectory& faces, AvatarCache& avatars) : faces_(faces), avatars_(avatars) {}

    QCoro::Task<void> record(std::map<QString, std::optional<QString>> icons) override;
    QCoro::Task<void> prune(QSet<QString> keep) override;

private:
    FaceDirectory& faces_;
    AvatarCache& avatars_;
};

// The resumer's ports: connects of the socket, the upload manager's sweep
// and pending uploads, and the attachment sends' retry.
class ManagerUploadResume final : public sync::UploadResumePorts {
public:
    ManagerUploadResume(WsManager& socket, AttachmentUploadManager& uploads, sync::AttachmentMessageSender& attachments)
        : socket_(socket), uploads_(uploads), attachments_(attachments) {}

    Subscription onConnected(std::function<void()> listener) override;
    QCoro::Task<void> sweep() override;
    QCoro::Task<QStringList> pendingUploads() override;
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override;

private:
    WsManager& socket_;
    AttachmentUploadManager& uploads_;
    sync::AttachmentMessageSender& attachments_;
};

// The database's folder kept out of back-ups by the media platform.
class PlatformBackupExclusion final : public storage::BackupExclusion {
public:
    explicit PlatformBackupExclusion(MediaPlatform& platform) : platform_(platform) {}
    QCoro::Task<void> excludeFromBackup(QString path) override;

private:
    MediaPlatform& platform_;
};

// The attachment sends' hand-offs. The pending row is stored with the
// creation time every own message of the thread gets (after the newest
// stored one) on the estimated server time.
class MediaAttachmentPorts final : public sync::AttachmentPorts {
public:
    MediaAttachmentPorts(AttachmentSender& describer, AttachmentUploadManager& uploads, sync::OutboxManager& outbox,
                         storage::AppDatabase& db, ServerTime& serverTime);
    ~MediaAttachmentPorts() override;

    QCoro::Task<chat::v1::Attachment> describe(QString fileName, sync::AttachmentContent content) override;
    QCoro::Task<void> requireRoomFor(int64_t byteCount) override;
    bool isTransferFailure(const std::exception_ptr& error) override;
    QCoro::Task<sync::StagedUpload> stage(QString conversationId, chat::v1::Attachment description, QString messageId,
                                          sync::AttachmentContent content) override;
    QCoro::Task<chat::v1::Attachment> run(sync::StagedUpload upload) override;
    QCoro::Task<void> complete(sync::StagedUpload upload) override;
    QCoro::Task<std::optional<sync::StagedUpload>> forMessage(QString messageId) override;
    QCoro::Task<void> cancel(sync::StagedUpload upload) override;
    QCoro::Task<void> insertPendingAttachmentRow(Bytes description, QString body, QString conversationId,
                                                 bool forwarded, QString messageId, QString ownUserId) override;
    QCoro::Task<void> failSend(QString messageId) override;
    QCoro::Task<void> retrySend(QString messageId) override;
    QCoro::Task<void> withdrawSend(QString messageId) override;
    QCoro::Task<chat::v1::Attachment> copyForForward(chat::v1::Attachment description) override;
    std::exception_ptr uploadGone() override;

private:
    AttachmentSender& describer_;
    AttachmentUploadManager& uploads_;
    sync::OutboxManager& outbox_;
    storage::AppDatabase& db_;
    ServerTime& serverTime_;
};

// Registers the ports above and the views' read faces of the face
// directory and the avatar cache.
void registerSyncPorts(ServiceRegistry& registry);

}  // namespace kavru::media
