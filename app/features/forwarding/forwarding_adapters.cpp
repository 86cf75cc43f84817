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
    return faces_ ? faces_->knownHandle(userId) : std::nullopt;
}

std::optional<QString> DatabaseStoredMessages::knownName(const QString& userId) {
    return faces_ ? faces_->knownName(userId) : std::nullopt;
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::sendText(QString conversationId, QString text) {
    auto sending = sender_.send(std::move(conversationId), std::move(text), std::nullopt, true);
    co_return co_await std::move(sending);
}

QCoro::Task<sync::MessageSendResult> SyncForwardSends::textIntoChannel(QString channelId, QString text) {
    auto sending = sync::forwardTextIntoChannel(ws_, clock_, random_, std::move(channelId), std::move(text));
    co_return co_await std::move(sending);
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
    auto sending = sync::forwardChannelAttachment(ws_, clock_, random_, std::move(caption), std::move(destChannelId),
                                                  std::move(sourceChannelId), std::move(sourceStorageKey));
    co_return co_await std::move(sending);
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
    auto sending = api_.report(target, evidence, reason, words);
    co_await std::move(sending);
}

QCoro::Task<> ApiFeedbackSending::send(FeedbackType type, QString words, FeedbackOrigin origin) {
    auto sending = api_.send(type, words, origin);
    co_await std::move(sending);
}

}  // namespace kavru::forwarding
