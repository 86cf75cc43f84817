/*
 * Adapts the attachment send pipeline to the media area, the outbox and the database. Content
 * arrives either as bytes in memory or as a file on disk, and a file is checked against its picked
 * state both when it is described and when it is staged. Staging yields a set of three ids, which
 * the later upload calls take to find their blob. Failures travel as exceptions, and this code
 * recognises or translates them where the two sides use different types. The rest answers the
 * chat's questions about stored attachments, opens its viewers and registers the adapters under
 * their interfaces.
 */
#include "app/attachment_bindings.h"

#include "base/registry/service_registry.h"
#include "base/time/clock.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_platform.h"
#include "core/media/media_store.h"
#include "core/media/transfer_failure.h"
#include "core/messages/message_status.h"
#include "core/messages/replies.h"
#include "core/storage/app_database.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_manager.h"
#include "core/sync/outbound/outbox_writes.h"
#include "core/sync/outbound/send_context.h"
#include "core/network/server_time.h"
#include "features/media_views/media_viewers.h"

namespace kavru {

namespace {

// The order is message, conversation, blob. All three are strings, so a swapped pair would still
// compile.
sync::StagedUpload stagedOf(const storage::AttachmentUpload& row) {
    return sync::StagedUpload{row.messageId, row.conversationId, row.blobId};
}

// A picked file that is gone or changed since it was picked is not sent:
// what the person saw in the preview is no longer what would go out.
void requireAsPicked(const sync::AttachmentContent& content) {
    media::PickedFile picked;
    picked.path = content.path;
    picked.size = content.size;
    picked.modifiedNs = content.modifiedNs;
    // Thrown as a media transfer failure, so isTransferFailure() recognises a changed file like a
    // failed upload.
    if (!media::stillAsPicked(picked))
        throw media::AttachmentTransferFailure::of(media::AttachmentProblem::uploadFailed);
}

}  // namespace

MediaAttachmentPorts::MediaAttachmentPorts(media::AttachmentSender& describer, media::AttachmentUploadManager& uploads,
                                           sync::OutboxManager& outbox, storage::AppDatabase& db,
                                           ServerTime& serverTime)
    : describer_(describer), uploads_(uploads), outbox_(outbox), db_(db), serverTime_(serverTime) {}

MediaAttachmentPorts::~MediaAttachmentPorts() = default;

// Bytes in memory are moved to the describer, while a file goes by its path and is checked first.
// Since this is a coroutine, a failed check reaches the caller when the task is awaited.
QCoro::Task<chat::v1::Attachment> MediaAttachmentPorts::describe(QString fileName, sync::AttachmentContent content) {
    if (!content.onDisk()) {
        auto describing = describer_.describe(std::move(fileName), std::move(content.bytes));
        co_return co_await std::move(describing);
    }
    requireAsPicked(content);
    auto describing = describer_.describeFile(content.path, std::move(fileName));
    co_return co_await std::move(describing);
}

// The task carries no value: returning normally means there is room, and whatever the upload
// manager throws passes through unchanged.
QCoro::Task<void> MediaAttachmentPorts::requireRoomFor(int64_t byteCount) {
    auto checking = uploads_.requireRoomFor(byteCount);
    co_await std::move(checking);
}

bool MediaAttachmentPorts::isTransferFailure(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so null is answered before the try.
    if (!error) return false;
    try {
        // The stored exception is thrown again so that the catch clauses can tell its type. Types
        // derived from AttachmentTransferFailure count as well.
        std::rethrow_exception(error);
    } catch (const media::AttachmentTransferFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The file is checked again because it may have changed since describe(). The description and the
// bytes are used up here and moved, but both ids are passed without a move, as the returned
// StagedUpload still needs them.
QCoro::Task<sync::StagedUpload> MediaAttachmentPorts::stage(QString conversationId, chat::v1::Attachment description,
                                                            QString messageId, sync::AttachmentContent content) {
    QString blobId;
    if (content.onDisk()) {
        // Read from disk in pieces; the file must still have the digest it
        // was described with.
        requireAsPicked(content);
        auto staging = uploads_.stageFile(conversationId, std::move(description), messageId, content.path);
        blobId = co_await std::move(staging);
    } else {
        auto staging = uploads_.stage(conversationId, std::move(description), messageId, std::move(content.bytes));
        blobId = co_await std::move(staging);
    }
    co_return sync::StagedUpload{messageId, conversationId, blobId};
}

// Only a cancel changes its type on the way out. Other exceptions, transfer failures among them,
// leave untouched, so isTransferFailure() still works on what the caller catches.
QCoro::Task<chat::v1::Attachment> MediaAttachmentPorts::run(sync::StagedUpload upload) {
    bool cancelled = false;
    chat::v1::Attachment done;
    try {
        auto running = uploads_.run(upload.blobId);
        done = co_await std::move(running);
    } catch (const media::AttachmentUploadCancelled&) {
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

QCoro::Task<std::optional<sync::StagedUpload>> MediaAttachmentPorts::forMessage(QString messageId) {
    auto finding = uploads_.forMessage(std::move(messageId));
    const std::optional<storage::AttachmentUpload> row = co_await std::move(finding);
    // A message without a stored upload gives an empty optional and not an error, so callers must
    // test the result before they pass it to run(), complete() or cancel().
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
    const int64_t serverNow = serverTime_.estimatedServerNowMs();
    // The lambda copies its captures, so the transaction does not depend on this function's
    // parameters. The creation time is worked out on the same connection that inserts the row,
    // which keeps reading the thread and writing to it in one transaction.
    auto writing = db_.transaction([=](storage::Conn& c) {
        const int64_t createdAtMs = sync::createdAtFor(c, conversationId, serverNow);
        auto row = storage::MessagesCompanion::insert(messageId, conversationId, ownUserId, body,
                                                      messages::MsgType::ownDirect, messages::MessageStatus::sending);
        row.createdAt = storage::fromEpochMs(createdAtMs);
        row.forwarded = forwarded;
        // The description is stored as the bytes that came in. StoreAttachmentSources::gone()
        // decodes this column again to find the storage key and the expiry.
        row.attachment = std::optional<storage::Blob>(description);
        storage::q::insertMessage(c, row, createdAtMs);
        // The conversation gets the same createdAtMs as the message row, in the same transaction,
        // so the two cannot disagree on when the message was made.
        storage::q::updateConversationOnNewMessage(c, conversationId, storage::fromEpochMs(createdAtMs), false);
        c.announce(QStringLiteral("messages"));
        c.announce(QStringLiteral("conversations"));
    });
    co_await std::move(writing);
}

// Failing, retrying and withdrawing a send go to the outbox alone. The upload is a separate
// matter, cancelled through cancel() with its blob id.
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

// Hands back a ready exception without throwing it. It holds the media failure type, so
// isTransferFailure() answers true for it.
std::exception_ptr MediaAttachmentPorts::uploadGone() {
    return std::make_exception_ptr(
        media::AttachmentTransferFailure(media::AttachmentProblem::uploadGone, media::AttachmentFailureKind::failed));
}

// ---------------------------------------------------------------- sources

bool StoreAttachmentSources::gone(const storage::Message& message) const {
    // Without an attachment, a readable description or a storage key there is nothing to look up,
    // and the answer is "not gone".
    if (!message.attachment) return false;
    const std::optional<chat::v1::Attachment> described = messages::attachmentOf(*message.attachment);
    if (!described || described->storagekey().empty()) return false;
    const MediaOwner owner{QStringLiteral("dm"), message.conversationId, message.id};
    // The owner names this conversation and this message, so the lookup asks for this message's
    // copy and not just for the storage key. A copy found here settles the answer whatever the
    // expiry says.
    if (store_.fileSync(QString::fromStdString(described->storagekey()), owner)) return false;
    const int64_t closesAtSeconds = described->expiresat();
    // The expiry is in seconds and the clock in milliseconds. An expiry of 90 becomes 90,000: at
    // 89,999 the attachment can still be had, at 90,000 it is gone. Zero or a negative value sets
    // no end, so such an attachment does not expire.
    return closesAtSeconds > 0 && clock_.nowMs() >= closesAtSeconds * 1000;
}

// ---------------------------------------------------------------- viewers

void RouteAttachmentViewers::openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) {
    viewers_.openPhoto(path, name, aspectRatio);
}

void RouteAttachmentViewers::openVideo(const QString& path, const QString& name) {
    viewers_.openVideo(path, name);
}

// ---------------------------------------------------------- registrations

void registerAttachmentBindings(ServiceRegistry& registry) {
    // The factory looks up its dependencies when the ports are first asked for, not at
    // registration. The ports keep references to them, so these services must outlive the ports.
    registry.registerLazySingleton<MediaAttachmentPorts>([](ServiceRegistry& r) {
        return std::make_unique<MediaAttachmentPorts>(
            r.get<media::AttachmentSender>(), r.get<media::AttachmentUploadManager>(), r.get<sync::OutboxManager>(),
            r.get<storage::AppDatabase>(), r.get<ServerTime>());
    });
    // The alias leads to the same object as the concrete type. The sender below asks for the
    // interface and so shares the one set of ports.
    registry.registerAlias<sync::AttachmentPorts, MediaAttachmentPorts>();
    registry.registerLazySingleton<sync::AttachmentMessageSender>([](ServiceRegistry& r) {
        return std::make_unique<sync::AttachmentMessageSender>(r.get<sync::SendPipelineContext>(),
                                                               r.get<sync::AttachmentPorts>());
    });
}

void registerChatAttachmentBindings(ServiceRegistry& registry) {
    registry.registerLazySingleton<StoreAttachmentSources>([](ServiceRegistry& r) {
        return std::make_unique<StoreAttachmentSources>(r.get<media::MediaStore>(), r.get<Clock>());
    });
    registry.registerAlias<chat::AttachmentSources, StoreAttachmentSources>();
    registry.registerLazySingleton<RouteAttachmentViewers>([](ServiceRegistry& r) {
        return std::make_unique<RouteAttachmentViewers>(r.get<media_views::MediaViewers>());
    });
    registry.registerAlias<chat::AttachmentViewers, RouteAttachmentViewers>();
}

}  // namespace kavru
