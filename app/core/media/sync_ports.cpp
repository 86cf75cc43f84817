/*
 * Connects the sync, messages, social and community interfaces to the media services, mostly by
 * thin coroutines that pass a call on and await it, so results and exceptions reach the caller.
 * More happens where recordPeople decides which cached pictures stay, where describe and stage
 * choose between a file on disk and bytes in memory, and where insertPendingAttachmentRow writes
 * the message row in a transaction. The StagedUpload from stage or forMessage carries the blob id
 * by which run, complete and cancel name the upload. The objects hold plain references, so the
 * services must outlive them.
 */
#include "core/media/sync_ports.h"

#include "base/registry/service_registry.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/avatar_cache.h"
#include "core/media/face_directory.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/network/server_time.h"
#include "core/messages/message_status.h"
#include "core/network/ws_manager.h"
#include "core/social/social_adapters.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_writes.h"
#include "core/sync/outbound/send_context.h"
#include "core/sync/server_clock.h"

#include <map>

namespace kavru::media {

namespace {

// Yields the same triple that stage returns, so an upload found again by its message can be run,
// completed or cancelled like a new one.
sync::StagedUpload stagedOf(const storage::AttachmentUpload& row) {
    return sync::StagedUpload{row.messageId, row.conversationId, row.blobId};
}

// A picked file that is gone or changed since it was picked is not sent:
// what the person saw in the preview is no longer what would go out.
void requireAsPicked(const sync::AttachmentContent& content) {
    // Called by both describe and stage, since the file can change in the time between the two.
    // The size and modification time noted earlier go to stillAsPicked, and a mismatch throws
    // before the file is handed on.
    PickedFile picked;
    picked.path = content.path;
    picked.size = content.size;
    picked.modifiedNs = content.modifiedNs;
    if (!stillAsPicked(picked)) throw AttachmentTransferFailure::of(AttachmentProblem::uploadFailed);
}

}  // namespace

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
    // Assigning by key lets the last entry win: u1 with picture a and then u1 with picture b
    // leaves one entry with b, and u1 once in keep.
    std::map<QString, std::optional<QString>> stamps;
    std::map<QString, FaceNamesIn> names;
    QSet<QString> keep;
    for (const social::FriendEntry& person : people) {
        stamps[person.userId] = person.avatar;
        names[person.userId] = FaceNamesIn{person.displayName, person.username};
        keep.insert(person.userId);
    }
    auto writing = faces_.upsertManyStamped(FaceKind::user, std::move(stamps), std::move(names), unlessWrittenSince);
    co_await std::move(writing);
    auto expiring = faces_.expireStaleLookups();
    co_await std::move(expiring);
    auto inConversations = db_.run(storage::q::conversationUserIds);
    // keep grows to the union of three sources. With people a and b, conversations naming b and c,
    // and d in the directory, it ends as a, b, c and d, and a cached picture of e is dropped.
    keep.unite(co_await std::move(inConversations));
    auto inDirectory = db_.run(storage::q::faceDirectoryIds, faceKindWireName(FaceKind::user));
    keep.unite(co_await std::move(inDirectory));
    // Reached only when every step above succeeded. A throw on the way skips the pruning, which
    // matters because a half-filled keep would cost pictures still in use.
    auto pruning = avatars_.prune(FaceKind::user, std::move(keep));
    co_await std::move(pruning);
}

// Makes two writes, one after the other: if the stamp fails, the names are not written. The
// strings are copied rather than moved because userId is needed for both.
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

// Goes through the same store call as pruneChannelMedia with a set of one, so both removals follow
// the same rules.
QCoro::Task<void> StoreMediaRemoval::removeChannelMedia(QString channelId) {
    auto pruning = store_.pruneMediaOfChannels(QSet<QString>{std::move(channelId)});
    co_await std::move(pruning);
}

// The set lists the channels to clear, not those to keep, unlike the sets given to the avatar
// cache's prune.
QCoro::Task<void> StoreMediaRemoval::pruneChannelMedia(QSet<QString> channelIds) {
    auto pruning = store_.pruneMediaOfChannels(std::move(channelIds));
    co_await std::move(pruning);
}

QCoro::Task<void> DirectoryServerPictures::record(std::map<QString, std::optional<QString>> icons) {
    auto writing = faces_.upsertManyStamped(FaceKind::server, std::move(icons));
    co_await std::move(writing);
}

// The set must name every server still in use, as the pictures of those left out are pruned.
QCoro::Task<void> DirectoryServerPictures::prune(QSet<QString> keep) {
    auto pruning = avatars_.prune(FaceKind::server, std::move(keep));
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

// Gives one id per row in the manager's order, so no pending rows give an empty list and two rows
// of one message would give its id twice.
QCoro::Task<QStringList> ManagerUploadResume::pendingUploads() {
    auto listing = uploads_.pending();
    const auto rows = co_await std::move(listing);
    QStringList ids;
    for (const auto& row : rows) ids << row.messageId;
    co_return ids;
}

// The retry goes to the message sender rather than the upload manager, so what comes back is the
// result of the message's send.
QCoro::Task<sync::MessageSendResult> ManagerUploadResume::retryAttachment(QString messageId) {
    auto retrying = attachments_.retryAttachment(std::move(messageId));
    co_return co_await std::move(retrying);
}

// ------------------------------------------------------------ attachments

MediaAttachmentPorts::MediaAttachmentPorts(AttachmentSender& describer, AttachmentUploadManager& uploads,
                                           sync::OutboxManager& outbox, storage::AppDatabase& db,
                                           ServerTime& serverTime)
    : describer_(describer), uploads_(uploads), outbox_(outbox), db_(db), serverTime_(serverTime) {}

MediaAttachmentPorts::~MediaAttachmentPorts() = default;

QCoro::Task<chat::v1::Attachment> MediaAttachmentPorts::describe(QString fileName, sync::AttachmentContent content) {
    // Bytes in memory do not depend on a file that may have changed, so only content on disk is
    // checked. They are moved out here, and content no longer holds them afterwards.
    if (!content.onDisk()) {
        auto describing = describer_.describe(std::move(fileName), std::move(content.bytes));
        co_return co_await std::move(describing);
    }
    requireAsPicked(content);
    auto describing = describer_.describeFile(content.path, std::move(fileName));
    co_return co_await std::move(describing);
}

QCoro::Task<void> MediaAttachmentPorts::requireRoomFor(int64_t byteCount) {
    auto checking = uploads_.requireRoomFor(byteCount);
    co_await std::move(checking);
}

// An exception_ptr shows its type only by being rethrown and caught. Null is turned away first,
// because rethrowing a null pointer is undefined; both handlers swallow the exception, so it does
// not escape to the caller.
bool MediaAttachmentPorts::isTransferFailure(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AttachmentTransferFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<sync::StagedUpload> MediaAttachmentPorts::stage(QString conversationId, chat::v1::Attachment description,
                                                            QString messageId, sync::AttachmentContent content) {
    QString blobId;
    if (content.onDisk()) {
        // Read from disk in pieces; the file must still have the digest it
        // was described with.
        requireAsPicked(content);
        // conversationId and messageId are copied, not moved, because the returned StagedUpload
        // needs them after the await.
        auto staging = uploads_.stageFile(conversationId, std::move(description), messageId, content.path);
        blobId = co_await std::move(staging);
    } else {
        auto staging = uploads_.stage(conversationId, std::move(description), messageId, std::move(content.bytes));
        blobId = co_await std::move(staging);
    }
    co_return sync::StagedUpload{messageId, conversationId, blobId};
}

QCoro::Task<chat::v1::Attachment> MediaAttachmentPorts::run(sync::StagedUpload upload) {
    bool cancelled = false;
    chat::v1::Attachment done;
    // Cancels arrive as this namespace's AttachmentUploadCancelled and leave as the type of the
    // same name in sync; other exceptions pass through untouched. The flag moves the new throw out
    // of the handler, after the caught exception is done with.
    try {
        auto running = uploads_.run(upload.blobId);
        done = co_await std::move(running);
    } catch (const AttachmentUploadCancelled&) {
        cancelled = true;
    }
    // The send pipeline knows cancels by its own type.
    if (cancelled) throw sync::AttachmentUploadCancelled();
    co_return done;
}

QCoro::Task<void> MediaAttachmentPorts::complete(sync::StagedUpload upload) {
    auto completing = uploads_.complete(upload.blobId);
    co_await std::move(completing);
}

// An empty result means that the manager has no upload for the message, which is not an error.
QCoro::Task<std::optional<sync::StagedUpload>> MediaAttachmentPorts::forMessage(QString messageId) {
    auto finding = uploads_.forMessage(std::move(messageId));
    const std::optional<storage::AttachmentUpload> row = co_await std::move(finding);
    if (!row) co_return std::nullopt;
    co_return stagedOf(*row);
}

QCoro::Task<void> MediaAttachmentPorts::cancel(sync::StagedUpload upload) {
    auto cancelling = uploads_.cancel(upload.blobId);
    co_await std::move(cancelling);
}

// The row is shown at once with its description, type 0 whatever the
// scope and status "sending"; no outbox row yet.
QCoro::Task<void> MediaAttachmentPorts::insertPendingAttachmentRow(Bytes description, QString body,
                                                                   QString conversationId, bool forwarded,
                                                                   QString messageId, QString ownUserId) {
    // Read once before the transaction and copied into the lambda with the other values, so the
    // lambda needs nothing from this coroutine's frame.
    const int64_t serverNow = serverTime_.estimatedServerNowMs();
    auto writing = db_.transaction([=](storage::Conn& c) {
        // Worked out on the transaction's own connection, against the messages stored at that
        // moment: with the newest at 5000 and a server estimate of 4800, the new row has to come
        // after 5000. The row and the conversation update below share this value, and both are
        // kept or neither.
        const int64_t createdAtMs = sync::createdAtFor(c, conversationId, serverNow);
        auto row = storage::MessagesCompanion::insert(messageId, conversationId, ownUserId, body,
                                                      messages::MsgType::ownDirect, messages::MessageStatus::sending);
        row.createdAt = storage::fromEpochMs(createdAtMs);
        row.forwarded = forwarded;
        row.attachment = std::optional<storage::Blob>(description);
        storage::q::insertMessage(c, row, createdAtMs);
        storage::q::updateConversationOnNewMessage(c, conversationId, storage::fromEpochMs(createdAtMs), false);
        // Both tables written above are announced; a write to a further table would need an
        // announcement of its own.
        c.announce(QStringLiteral("messages"));
        c.announce(QStringLiteral("conversations"));
    });
    co_await std::move(writing);
}

// This and the two methods below act on the send through the outbox and make no call to the upload
// manager themselves; cancel above is the one that does.
QCoro::Task<void> MediaAttachmentPorts::failSend(QString messageId) {
    auto failing = outbox_.failAttachmentSend(std::move(messageId));
    co_await std::move(failing);
}

QCoro::Task<void> MediaAttachmentPorts::retrySend(QString messageId) {
    auto retrying = outbox_.retryAttachmentSend(std::move(messageId));
    co_await std::move(retrying);
}

QCoro::Task<void> MediaAttachmentPorts::withdrawSend(QString messageId) {
    auto withdrawing = outbox_.withdrawAttachmentSend(std::move(messageId));
    co_await std::move(withdrawing);
}

QCoro::Task<chat::v1::Attachment> MediaAttachmentPorts::copyForForward(chat::v1::Attachment description) {
    auto copying = uploads_.copyForForward(std::move(description));
    co_return co_await std::move(copying);
}

// Builds the exception without throwing it, so it can be passed on as a value. isTransferFailure
// answers true for it, as it is an AttachmentTransferFailure.
std::exception_ptr MediaAttachmentPorts::uploadGone() {
    return std::make_exception_ptr(
        AttachmentTransferFailure(AttachmentProblem::uploadGone, AttachmentFailureKind::failed));
}

// ---------------------------------------------------------- registrations

void registerSyncPorts(ServiceRegistry& registry) {
    // Each factory runs when its type is first asked for, so the services it gets must be
    // registered by then but need not be yet when this function is called.
    registry.registerLazySingleton<storage::BackupExclusion>(
        [](ServiceRegistry& r) { return std::make_unique<PlatformBackupExclusion>(r.get<MediaPlatform>()); });

    registry.registerLazySingleton<DirectoryFaceHandOffs>([](ServiceRegistry& r) {
        return std::make_unique<DirectoryFaceHandOffs>(r.get<FaceDirectory>(), r.get<AvatarCache>(),
                                                       r.get<storage::AppDatabase>());
    });
    // The three interfaces resolve to the one object registered above, so no second set of
    // hand-offs is built.
    registry.registerAlias<sync::FaceUpdates, DirectoryFaceHandOffs>();
    registry.registerAlias<sync::DeletedAccounts, DirectoryFaceHandOffs>();
    registry.registerAlias<social::FriendFaces, DirectoryFaceHandOffs>();

    // No adapter stands between here: the directory and the cache answer these interfaces
    // themselves.
    registry.registerAlias<FaceReads, FaceDirectory>();
    registry.registerAlias<AvatarReads, AvatarCache>();

    registry.registerLazySingleton<StoreMediaRemoval>(
        [](ServiceRegistry& r) { return std::make_unique<StoreMediaRemoval>(r.get<MediaStore>()); });
    registry.registerAlias<messages::MediaFileRemover, StoreMediaRemoval>();
    registry.registerAlias<community::ChannelMedia, StoreMediaRemoval>();
    registry.registerLazySingleton<DirectoryServerPictures>([](ServiceRegistry& r) {
        return std::make_unique<DirectoryServerPictures>(r.get<FaceDirectory>(), r.get<AvatarCache>());
    });
    registry.registerAlias<community::ServerPictures, DirectoryServerPictures>();

    registry.registerLazySingleton<ManagerUploadResume>([](ServiceRegistry& r) {
        return std::make_unique<ManagerUploadResume>(r.get<WsManager>(), r.get<AttachmentUploadManager>(),
                                                     r.get<sync::AttachmentMessageSender>());
    });
    registry.registerAlias<sync::UploadResumePorts, ManagerUploadResume>();

    registry.registerLazySingleton<MediaAttachmentPorts>([](ServiceRegistry& r) {
        return std::make_unique<MediaAttachmentPorts>(r.get<AttachmentSender>(), r.get<AttachmentUploadManager>(),
                                                      r.get<sync::OutboxManager>(), r.get<storage::AppDatabase>(),
                                                      r.get<ServerTime>());
    });
    registry.registerAlias<sync::AttachmentPorts, MediaAttachmentPorts>();
}

}  // namespace kavru::media
