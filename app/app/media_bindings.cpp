#include "app/media_bindings.h"

#include "app/conversation_bindings.h"
#include "base/registry/service_registry.h"
#include "features/account/picture_cropper.h"
#include "shared/theme/theme_controller.h"
#include "core/media/attachment_uploads.h"
#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"
#include "core/network/ws_manager.h"
#include "core/social/social_adapters.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/attachment_sends.h"

#include <QQmlEngine>

#include <map>

namespace kavru {

// ------------------------------------------------------------------ faces

QCoro::Task<void> DirectoryFaceHandOffs::applyIdentity(sync::UserIdentityUpsert upsert) {
    auto writing = faces_.upsertNames(upsert.userId, upsert.displayName, upsert.username);
    co_await std::move(writing);
}

QCoro::Task<void> DirectoryFaceHandOffs::upsertMembers(std::vector<ConversationMember> members) {
    auto writing = faces_.upsertMembers(std::move(members));
    co_await std::move(writing);
}

QCoro::Task<void> DirectoryFaceHandOffs::upsertStamped(FaceKind kind, QString ownerId, std::optional<QString> stamp) {
    auto writing = faces_.upsertStamped(kind, std::move(ownerId), std::move(stamp));
    co_await std::move(writing);
}

QCoro::Task<void> DirectoryFaceHandOffs::markDeleted(QString userId) {
    auto writing = faces_.markDeleted(std::move(userId));
    co_await std::move(writing);
}

QCoro::Task<bool> DirectoryFaceHandOffs::knownDeleted(QString userId) {
    auto reading = faces_.isDeleted(std::move(userId));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> DirectoryFaceHandOffs::askDeleted(QString userId) {
    auto asking = faces_.askDeleted(std::move(userId));
    co_return co_await std::move(asking);
}

int64_t DirectoryFaceHandOffs::directoryWriteCount() {
    return faces_.written();
}

// The people of one refresh, later entries of a user replacing earlier
// ones; then stale lookups expire, and the cached pictures of users no
// friend, request, stored conversation or directory entry names are pruned
// (after the expiry, so the pictures of expired lookups go too).
QCoro::Task<void> DirectoryFaceHandOffs::recordPeople(std::vector<social::FriendEntry> people,
                                                      int64_t unlessWrittenSince) {
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, media::FaceNamesIn> names;
    QSet<QString> keep;
    for (const social::FriendEntry& person : people) {
        stamps[person.userId] = person.avatar;
        names[person.userId] = media::FaceNamesIn{person.displayName, person.username};
        keep.insert(person.userId);
    }
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names), unlessWrittenSince);
    co_await std::move(writing);
    auto expiring = faces_.expireStaleLookups();
    co_await std::move(expiring);
    auto inConversations = db_.run(storage::q::conversationUserIds);
    keep.unite(co_await std::move(inConversations));
    auto inDirectory = db_.run(storage::q::faceDirectoryIds, faceKindWireName(FaceKind::user));
    keep.unite(co_await std::move(inDirectory));
    auto pruning = avatars_.prune(FaceKind::user, std::move(keep));
    co_await std::move(pruning);
}

QCoro::Task<void> DirectoryFaceHandOffs::ownProfileRead(UserProfile profile) {
    auto stamping = faces_.upsertStamped(FaceKind::user, profile.userId, profile.avatar);
    co_await std::move(stamping);
    auto naming = faces_.setOwnNames(profile.userId, profile.displayName, profile.username);
    co_await std::move(naming);
}

// ------------------------------------------------------------------ media

QCoro::Task<void> StoreMediaRemoval::removeFile(QString storageKey, MediaOwner owner) {
    auto removing = store_.remove(std::move(storageKey), std::move(owner));
    co_await std::move(removing);
}

QCoro::Task<void> StoreMediaRemoval::removeChannelMedia(QString channelId) {
    auto pruning = store_.pruneMediaOfChannels(QSet<QString>{std::move(channelId)});
    co_await std::move(pruning);
}

QCoro::Task<void> StoreMediaRemoval::pruneChannelMedia(QSet<QString> channelIds) {
    auto pruning = store_.pruneMediaOfChannels(std::move(channelIds));
    co_await std::move(pruning);
}

QCoro::Task<void> PlatformBackupExclusion::excludeFromBackup(QString path) {
    auto excluding = platform_.excludeFromBackup(std::move(path));
    co_await std::move(excluding);
}

// ---------------------------------------------------------------- uploads

Subscription ManagerUploadResume::onConnected(std::function<void()> listener) {
    return social::listenConnected(socket_, std::move(listener));
}

QCoro::Task<void> ManagerUploadResume::sweep() {
    auto sweeping = uploads_.sweep();
    co_await std::move(sweeping);
}

QCoro::Task<QStringList> ManagerUploadResume::pendingUploads() {
    auto listing = uploads_.pending();
    const auto rows = co_await std::move(listing);
    QStringList ids;
    for (const auto& row : rows) ids << row.messageId;
    co_return ids;
}

QCoro::Task<sync::MessageSendResult> ManagerUploadResume::retryAttachment(QString messageId) {
    if (!attachments_) co_return sync::failure(sync::MessageSendFailureReason::attachmentFailed);
    auto retrying = attachments_->retryAttachment(std::move(messageId));
    co_return co_await std::move(retrying);
}

// --------------------------------------------------------- group pictures

QCoro::Task<> ApiGroupIcons::upload(QString groupId, QByteArray jpeg) {
    auto uploading = api_.uploadIcon(FaceKind::group, groupId, jpeg);
    co_await std::move(uploading);
}

QCoro::Task<> ApiGroupIcons::remove(QString groupId) {
    auto deleting = api_.deleteIcon(FaceKind::group, groupId);
    co_await std::move(deleting);
}

WindowPictureCropper::~WindowPictureCropper() {
    if (QObject* open = cropper_.release()) open->deleteLater();
}

QCoro::Task<std::optional<QByteArray>> WindowPictureCropper::crop(Bytes picked) {
    const LifetimeGuard alive = lifetime_.guard();
    if (cropper_) co_return std::nullopt;
    auto owned = std::make_unique<account::PictureCropperFacade>(std::move(picked), theme_());
    account::PictureCropperFacade* cropper = owned.get();
    QQmlEngine::setObjectOwnership(cropper, QQmlEngine::CppOwnership);
    cropper_ = std::move(owned);
    doors_.askCrop(cropper);
    auto waiting = cropper->result();
    std::optional<QByteArray> jpeg = co_await std::move(waiting);
    if (!alive) co_return std::nullopt;
    // The sheet lets go of the cropper when it finishes; it goes on a later turn.
    if (QObject* done = cropper_.release()) done->deleteLater();
    co_return jpeg;
}

bool FlowGroupPictures::settle(const account::PictureOutcome& outcome) {
    if (outcome.failure) doors_.askToast(outcome.failure->pick(language_()), true);
    return outcome.ok;
}

QCoro::Task<bool> FlowGroupPictures::pickAndUpload(QString conversationId) {
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::groupPicture);
    GroupIcons& icons = icons_;
    std::function<QCoro::Task<>(QByteArray)> upload = [&icons, conversationId](QByteArray jpeg) {
        return icons.upload(conversationId, std::move(jpeg));
    };
    auto running = flow.pickAndUpload(std::move(upload));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settle(outcome);
}

QCoro::Task<bool> FlowGroupPictures::removePicture(QString conversationId) {
    account::PictureFlow flow(picker_, cropper_, account::PictureSurface::groupPicture);
    GroupIcons& icons = icons_;
    std::function<QCoro::Task<>()> removal = [&icons, conversationId] { return icons.remove(conversationId); };
    auto running = flow.run(std::move(removal));
    const account::PictureOutcome outcome = co_await std::move(running);
    co_return settle(outcome);
}

// ---------------------------------------------------------- registrations

void registerMediaBindings(ServiceRegistry& registry, std::function<ThemeController&()> theme) {
    registry.registerLazySingleton<storage::BackupExclusion>(
        [](ServiceRegistry& r) { return std::make_unique<PlatformBackupExclusion>(r.get<media::MediaPlatform>()); });

    registry.registerLazySingleton<DirectoryFaceHandOffs>([](ServiceRegistry& r) {
        return std::make_unique<DirectoryFaceHandOffs>(r.get<media::FaceDirectory>(), r.get<media::AvatarCache>(),
                                                       r.get<storage::AppDatabase>());
    });
    registry.registerAlias<sync::FaceUpdates, DirectoryFaceHandOffs>();
    registry.registerAlias<sync::DeletedAccounts, DirectoryFaceHandOffs>();
    registry.registerAlias<social::FriendFaces, DirectoryFaceHandOffs>();

    registry.registerAlias<media::FaceReads, media::FaceDirectory>();
    registry.registerAlias<media::AvatarReads, media::AvatarCache>();

    registry.registerLazySingleton<StoreMediaRemoval>(
        [](ServiceRegistry& r) { return std::make_unique<StoreMediaRemoval>(r.get<media::MediaStore>()); });
    registry.registerAlias<messages::MediaFileRemover, StoreMediaRemoval>();
    registry.registerAlias<community::ChannelMedia, StoreMediaRemoval>();

    registry.registerLazySingleton<ManagerUploadResume>([](ServiceRegistry& r) {
        sync::AttachmentMessageSender* attachments =
            r.isRegistered<sync::AttachmentMessageSender>() ? &r.get<sync::AttachmentMessageSender>() : nullptr;
        return std::make_unique<ManagerUploadResume>(r.get<WsManager>(), r.get<media::AttachmentUploadManager>(),
                                                     attachments);
    });
    registry.registerAlias<sync::UploadResumePorts, ManagerUploadResume>();

    registry.registerLazySingleton<GroupIcons>(
        [](ServiceRegistry& r) { return std::make_unique<ApiGroupIcons>(r.get<AvatarApi>()); });
    registry.registerLazySingleton<WindowPictureCropper>(
        [theme](ServiceRegistry& r) { return std::make_unique<WindowPictureCropper>(r.get<ViewDoors>(), theme); });
    registry.registerLazySingleton<groups::GroupPictures>([theme](ServiceRegistry& r) {
        return std::make_unique<FlowGroupPictures>(r.get<account::ImagePicker>(), r.get<WindowPictureCropper>(),
                                                   r.get<GroupIcons>(), r.get<ViewDoors>(),
                                                   [theme] { return theme().language(); });
    });
}

}  // namespace kavru
