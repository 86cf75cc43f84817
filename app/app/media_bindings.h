#pragma once

// The media area joined to the database and the sync engine: the
// database's back-up exclusion on the media platform, the picture directory's hand-
// offs (names and picture stamps from events, member lists and the friends
// refresh; deleted accounts) on the face directory, the removal of stored
// media of deleted messages and left channels on the media store, and the
// upload resumer's ports on the upload manager and the attachment sends;
// a group's picture set through the picture flow and the window's cropper.

#include "base/async/lifetime.h"
#include "core/community/server_screens.h"
#include "core/messages/change_notes.h"
#include "core/social/friends_sync.h"
#include "core/sync/outbound/upload_resumer.h"
#include "core/storage/storage_paths.h"
#include "core/sync/picture_directory.h"
#include "features/account/picture_flow.h"
#include "features/groups/groups_ports.h"

namespace kavru {
class AvatarApi;
class ServiceRegistry;
class ThemeController;
class ViewDoors;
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
class MediaPlatform;
class AvatarCache;
class FaceDirectory;
class MediaStore;
}  // namespace kavru::media

namespace kavru {

// What the sync engine learns of names, pictures and deleted accounts,
// written to the face directory. After a friends refresh the cached user
// pictures nobody listed any more are pruned.
class DirectoryFaceHandOffs final : public sync::FaceUpdates, public sync::DeletedAccounts, public social::FriendFaces {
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
    QCoro::Task<void> recordPeople(std::vector<social::FriendEntry> people, int64_t unlessWrittenSince) override;
    QCoro::Task<void> ownProfileRead(UserProfile profile) override;

private:
    media::FaceDirectory& faces_;
    media::AvatarCache& avatars_;
    storage::AppDatabase& db_;
};

// Stored media of deleted messages, cleared secret channels and channels
// gone from a server, removed from the media store.
class StoreMediaRemoval final : public messages::MediaFileRemover, public community::ChannelMedia {
public:
    explicit StoreMediaRemoval(media::MediaStore& store) : store_(store) {}

    QCoro::Task<void> removeFile(QString storageKey, MediaOwner owner) override;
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

// The database's folder kept out of back-ups by the media platform.
class PlatformBackupExclusion final : public storage::BackupExclusion {
public:
    explicit PlatformBackupExclusion(media::MediaPlatform& platform) : platform_(platform) {}
    QCoro::Task<void> excludeFromBackup(QString path) override;

private:
    media::MediaPlatform& platform_;
};

// A group's picture at the service.
class GroupIcons {
public:
    virtual ~GroupIcons() = default;
    virtual QCoro::Task<> upload(QString groupId, QByteArray jpeg) = 0;
    virtual QCoro::Task<> remove(QString groupId) = 0;
};

class ApiGroupIcons final : public GroupIcons {
public:
    explicit ApiGroupIcons(AvatarApi& api) : api_(api) {}
    QCoro::Task<> upload(QString groupId, QByteArray jpeg) override;
    QCoro::Task<> remove(QString groupId) override;

private:
    AvatarApi& api_;
};

// The account's cropper in a sheet over the window; one at a time.
class WindowPictureCropper final : public account::CropperDoor {
public:
    WindowPictureCropper(ViewDoors& doors, std::function<ThemeController&()> theme)
        : doors_(doors), theme_(std::move(theme)) {}
    ~WindowPictureCropper() override;
    QCoro::Task<std::optional<QByteArray>> crop(Bytes picked) override;

private:
    ViewDoors& doors_;
    std::function<ThemeController&()> theme_;
    std::unique_ptr<QObject> cropper_;
    Lifetime lifetime_;
};

// A group's picture set through the picture flow (pick, crop, upload) or
// removed; a refusal is toasted in the group picture's words.
class FlowGroupPictures final : public groups::GroupPictures {
public:
    FlowGroupPictures(account::ImagePicker& picker, account::CropperDoor& cropper, GroupIcons& icons, ViewDoors& doors,
                      std::function<QString()> language)
        : picker_(picker), cropper_(cropper), icons_(icons), doors_(doors), language_(std::move(language)) {}

    QCoro::Task<bool> pickAndUpload(QString conversationId) override;
    QCoro::Task<bool> removePicture(QString conversationId) override;

private:
    bool settle(const account::PictureOutcome& outcome);

    account::ImagePicker& picker_;
    account::CropperDoor& cropper_;
    GroupIcons& icons_;
    ViewDoors& doors_;
    std::function<QString()> language_;
};

// `theme` is the views' theme (its language words the toasts).
void registerMediaBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme);

}  // namespace kavru
