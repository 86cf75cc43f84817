#include "features/forwarding/forwarding_adapters.h"

#include "base/random/uuid.h"
#include "core/media/attachment_download.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/face_directory.h"
#include "core/media/transfer_failure.h"
#include "core/network/server_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/storage/app_database.h"
#include "core/sync/outbound/attachment_sends.h"
#include "core/sync/outbound/channel_forward.h"
#include "core/sync/outbound/message_sender.h"
#include "features/forwarding/forwarder.h"

namespace kavru::forwarding {

QCoro::Task<std::vector<storage::Conversation>> DatabaseForwardReads::conversations() {
    auto reading = db_.run(storage::q::orderedConversations);
    co_return co_await std::move(reading);
}

QCoro::Task<std::map<QString, storage::FaceNames>> DatabaseForwardReads::userNames(QStringList userIds) {
    auto names = [ids = std::move(userIds)](storage::Conn& c) {
        return storage::q::faceDirectoryNames(c, "user", ids);
    };
    auto reading = db_.run(std::move(names));
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<storage::CachedServer>> DatabaseForwardReads::servers() {
    auto reading = db_.run(storage::q::cachedServers);
    co_return co_await std::move(reading);
}

QCoro::Task<QSet<QString>> DatabaseForwardReads::serversWithChannels() {
    auto reading = db_.run(storage::q::serversWithCachedChannels);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<storage::ForwardChannelDest>> DatabaseForwardReads::channelDestinations() {
    auto reading = db_.run(storage::q::forwardChannelDestinations);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<ListedChannel>> DatabaseForwardReads::listChannels(QString serverId) {
    auto listing = servers_.listChannels(serverId);
    const std::vector<ChannelSummary> channels = co_await std::move(listing);
    std::vector<ListedChannel> out;
    for (const ChannelSummary& channel : channels) {
        ListedChannel listed{channel.id, channel.name, channel.kind == ChannelKind::text, channel.position,
                             std::nullopt};
        if (channel.permissions) listed.permissions = channel.permissions->cache();
        out.push_back(std::move(listed));
    }
    co_return out;
}

QCoro::Task<std::optional<storage::Message>> DatabaseStoredMessages::message(QString messageId) {
    auto reading = db_.messageById(std::move(messageId));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<std::vector<storage::Message>>> DatabaseStoredMessages::rowsBefore(QString conversationId,
                                                                                             QString messageId,
                                                                                             int count) {
    auto rows = [conversationId = std::move(conversationId), messageId = std::move(messageId),
                 count](storage::Conn& c) {
        return storage::q::messageWithRowsBefore(c, conversationId, messageId, count);
    };
    auto reading = db_.run(std::move(rows));
    co_return co_await std::move(reading);
}

std::optional<QString> DatabaseStoredMessages::knownHandle(const QString& userId) {
    return faces_.knownHandle(userId);
}

std::optional<QString> DatabaseStoredMessages::knownName(const QString& userId) {
    return faces_.knownName(userId);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::sendText(QString conversationId, QString text) {
    auto sending = sender_.send(std::move(conversationId), std::move(text), std::nullopt, true);
    co_return co_await std::move(sending);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::textIntoChannel(QString channelId, QString text) {
    auto sending = sync::forwardTextIntoChannel(ws_, events_, clock_, random_, std::move(channelId), std::move(text));
    co_return co_await std::move(sending);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::copiedAttachment(QString conversationId,
                                                                        chat::v1::Attachment attachment, QString text) {
    auto forwarding =
        media_.attachments.forwardAttachment(std::move(conversationId), std::move(attachment), std::move(text));
    co_return co_await std::move(forwarding);
}

// Described, staged for the server's surface, uploaded (never committed:
// the channel message completes it), then written as a forwarded channel
// message and its answer awaited.
QCoro::Task<sync::MessageSendResult> SyncForwardSends::forwardAttachmentIntoChannel(QString text, QString channelId,
                                                                                    Bytes bytes, QString serverId,
                                                                                    chat::v1::Attachment source) {
    media::AttachmentUploadManager& uploads = media_.uploads;
    const QString clientId = uuidV4(random_);
    QString blobId;
    std::exception_ptr failed;
    try {
        auto describing = media_.describer.describe(QString::fromStdString(source.filename()), bytes);
        chat::v1::Attachment description = co_await std::move(describing);
        auto checking = uploads.requireRoomFor(static_cast<int64_t>(bytes.size()));
        co_await std::move(checking);
        auto staging = uploads.stage(channelId, std::move(description), clientId, std::move(bytes), serverId,
                                     QStringLiteral("com"));
        blobId = co_await std::move(staging);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return sync::MessageSendFailure::from(sync::MessageSendFailureReason::attachmentFailed, failed);
    sync::MessageSendResult answer = sync::failure(sync::MessageSendFailureReason::unknown);
    try {
        auto carrying = uploads.carry(blobId);
        const media::StagedAttachment staged = co_await std::move(carrying);
        const Json wire = media::channelAttachmentWire(staged);
        WsManager& ws = ws_;
        auto waiting = sync::sendAndAwaitAnswer(
            events_.answers(), clock_, clientId,
            [&ws, channelId, clientId, text, wire] { ws.sendChannelMessage(channelId, clientId, text, wire, true); });
        answer = co_await std::move(waiting);
        auto completing = uploads.complete(blobId);
        co_await std::move(completing);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) co_return sync::MessageSendFailure::from(sync::MessageSendFailureReason::attachmentFailed, failed);
    co_return answer;
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::channelAttachment(QString caption, QString destChannelId,
                                                                         QString sourceChannelId,
                                                                         QString sourceStorageKey) {
    auto sending =
        sync::forwardChannelAttachment(ws_, events_, clock_, random_, std::move(caption), std::move(destChannelId),
                                       std::move(sourceChannelId), std::move(sourceStorageKey));
    co_return co_await std::move(sending);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::forwardAttachmentAcrossSurface(QString conversationId,
                                                                                      QString fileName, QString text,
                                                                                      Bytes bytes) {
    auto sending = media_.attachments.sendAttachment(std::move(conversationId), std::move(text), std::move(fileName),
                                                     std::move(bytes), true);
    co_return co_await std::move(sending);
}

QCoro::Task<Bytes> MediaForwardDownloads::storedAttachment(chat::v1::Attachment attachment, MediaOwner owner) {
    auto fetching = attachments_.download(std::move(attachment), std::move(owner));
    co_return co_await std::move(fetching);
}

QCoro::Task<Bytes> MediaForwardDownloads::channelAttachment(QString channelId, QString fileName, QString messageId,
                                                            int64_t size, QString storageKey) {
    auto fetching = channels_.download(std::move(channelId), std::move(fileName), std::move(messageId), size,
                                       std::move(storageKey));
    co_return co_await std::move(fetching);
}

QCoro::Task<> ApiReportSending::report(ReportTarget target, std::vector<ReportEvidenceItem> evidence,
                                       ReportReason reason, QString words) {
    auto sending = api_.report(target, evidence, reason, words);
    co_await std::move(sending);
}

QCoro::Task<> ApiFeedbackSending::send(FeedbackType type, QString words, FeedbackOrigin origin) {
    auto sending = api_.send(type, words, origin);
    co_await std::move(sending);
}

}  // namespace kavru::forwarding
