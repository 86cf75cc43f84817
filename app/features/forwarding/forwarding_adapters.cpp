#include "features/forwarding/forwarding_adapters.h"

#include "core/media/face_directory.h"
#include "core/media/transfer_failure.h"
#include "core/network/server_api.h"
#include "core/network/ws_manager.h"
#include "core/storage/app_database.h"
#include "core/sync/outbound/channel_forward.h"
#include "core/sync/outbound/message_sender.h"
#include "features/forwarding/forwarder.h"

namespace kavru::forwarding {

QCoro::Task<std::vector<storage::Conversation>> DatabaseForwardReads::conversations() {
    co_return co_await db_.run(storage::q::orderedConversations);
}

QCoro::Task<std::map<QString, storage::FaceNames>> DatabaseForwardReads::userNames(QStringList userIds) {
    co_return co_await db_.run(
        [ids = std::move(userIds)](storage::Conn& c) { return storage::q::faceDirectoryNames(c, "user", ids); });
}

QCoro::Task<std::vector<storage::CachedServer>> DatabaseForwardReads::servers() {
    co_return co_await db_.run(storage::q::cachedServers);
}

QCoro::Task<QSet<QString>> DatabaseForwardReads::serversWithChannels() {
    co_return co_await db_.run(storage::q::serversWithCachedChannels);
}

QCoro::Task<std::vector<storage::ForwardChannelDest>> DatabaseForwardReads::channelDestinations() {
    co_return co_await db_.run(storage::q::forwardChannelDestinations);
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
    co_return co_await db_.messageById(std::move(messageId));
}

QCoro::Task<std::optional<std::vector<storage::Message>>> DatabaseStoredMessages::rowsBefore(QString conversationId,
                                                                                             QString messageId,
                                                                                             int count) {
    co_return co_await db_.run([conversationId, messageId, count](storage::Conn& c) {
        return storage::q::messageWithRowsBefore(c, conversationId, messageId, count);
    });
}

std::optional<QString> DatabaseStoredMessages::knownHandle(const QString& userId) {
    return faces_ ? faces_->knownHandle(userId) : std::nullopt;
}

std::optional<QString> DatabaseStoredMessages::knownName(const QString& userId) {
    return faces_ ? faces_->knownName(userId) : std::nullopt;
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::sendText(QString conversationId, QString text) {
    co_return co_await sender_.send(std::move(conversationId), std::move(text), std::nullopt, true);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::textIntoChannel(QString channelId, QString text) {
    co_return co_await sync::forwardTextIntoChannel(ws_, clock_, random_, std::move(channelId), std::move(text));
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::copiedAttachment(QString, chat::v1::Attachment, QString) {
    co_return attachmentUnavailable();
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::attachmentIntoChannel(QString, QString, Bytes, QString,
                                                                             chat::v1::Attachment) {
    co_return attachmentUnavailable();
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::channelAttachment(QString caption, QString destChannelId,
                                                                         QString sourceChannelId,
                                                                         QString sourceStorageKey) {
    co_return co_await sync::forwardChannelAttachment(ws_, clock_, random_, std::move(caption),
                                                      std::move(destChannelId), std::move(sourceChannelId),
                                                      std::move(sourceStorageKey));
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::attachmentAcrossSurface(QString, QString, QString, Bytes) {
    co_return attachmentUnavailable();
}

QCoro::Task<Bytes> UnavailableDownloads::storedAttachment(chat::v1::Attachment, media::MediaOwner) {
    throw media::AttachmentTransferFailure(media::AttachmentProblem::unavailable, media::AttachmentFailureKind::failed);
    co_return Bytes{};
}

QCoro::Task<Bytes> UnavailableDownloads::channelAttachment(QString, QString, QString, int64_t, QString) {
    throw media::AttachmentTransferFailure(media::AttachmentProblem::unavailable, media::AttachmentFailureKind::failed);
    co_return Bytes{};
}

QCoro::Task<> ApiReportSending::report(ReportTarget target, std::vector<ReportEvidenceItem> evidence,
                                       ReportReason reason, QString words) {
    co_await api_.report(target, evidence, reason, words);
}

QCoro::Task<> ApiFeedbackSending::send(FeedbackType type, QString words, FeedbackOrigin origin) {
    co_await api_.send(type, words, origin);
}

}  // namespace kavru::forwarding
