#pragma once

// The forwarding ports over the program's services: the database, the
// service's API, the realtime socket and the message sender.

#include "features/forwarding/forwarding_ports.h"

namespace kavru {
class Clock;
class RandomSource;
class WsManager;
class SocketEvents;
class ServerApi;
class ReportApi;
class FeedbackApi;
namespace storage {
class AppDatabase;
}
namespace media {
class AttachmentDownloader;
class AttachmentUploadManager;
class ChannelAttachmentDownloader;
class FaceDirectory;
class AttachmentSender;
class MediaPlatform;
}  // namespace media
namespace sync {
class AttachmentMessageSender;
class MessageSender;
}  // namespace sync
}  // namespace kavru

namespace kavru::forwarding {

class DatabaseForwardReads final : public ForwardReads {
public:
    DatabaseForwardReads(storage::AppDatabase& db, ServerApi& servers) : db_(db), servers_(servers) {}
    QCoro::Task<std::vector<storage::Conversation>> conversations() override;
    QCoro::Task<std::map<QString, storage::FaceNames>> userNames(QStringList userIds) override;
    QCoro::Task<std::vector<storage::CachedServer>> servers() override;
    QCoro::Task<QSet<QString>> serversWithChannels() override;
    QCoro::Task<std::vector<storage::ForwardChannelDest>> channelDestinations() override;
    QCoro::Task<std::vector<ListedChannel>> listChannels(QString serverId) override;

private:
    storage::AppDatabase& db_;
    ServerApi& servers_;
};

// Names and handles as the face directory knows them, without a request.
class DatabaseStoredMessages final : public StoredMessages {
public:
    DatabaseStoredMessages(storage::AppDatabase& db, media::FaceDirectory& faces) : db_(db), faces_(faces) {}
    QCoro::Task<std::optional<storage::Message>> message(QString messageId) override;
    QCoro::Task<std::optional<std::vector<storage::Message>>> rowsBefore(QString conversationId, QString messageId,
                                                                         int count) override;
    std::optional<QString> knownHandle(const QString& userId) override;
    std::optional<QString> knownName(const QString& userId) override;

private:
    storage::AppDatabase& db_;
    media::FaceDirectory& faces_;
};

// What the attachment legs need of the media layer: the attachment sender
// (service-side copies, sends encrypted anew) and, into a server channel,
// the describer and the upload manager.
struct ForwardMedia {
    sync::AttachmentMessageSender& attachments;
    media::AttachmentSender& describer;
    media::AttachmentUploadManager& uploads;
};

// Text legs go through the message sender and the realtime socket,
// attachment legs through the media layer.
class SyncForwardSends final : public ForwardSends {
public:
    SyncForwardSends(sync::MessageSender& sender, WsManager& ws, SocketEvents& events, Clock& clock,
                     RandomSource& random, ForwardMedia media)
        : sender_(sender), ws_(ws), events_(events), clock_(clock), random_(random), media_(media) {}
    QCoro::Task<sync::MessageSendResult> sendText(QString conversationId, QString text) override;
    QCoro::Task<sync::MessageSendResult> textIntoChannel(QString channelId, QString text) override;
    QCoro::Task<sync::MessageSendResult> copiedAttachment(QString conversationId, chat::v1::Attachment attachment,
                                                          QString text) override;
    QCoro::Task<sync::MessageSendResult> forwardAttachmentIntoChannel(QString text, QString channelId, Bytes bytes,
                                                                      QString serverId,
                                                                      chat::v1::Attachment source) override;
    QCoro::Task<sync::MessageSendResult> channelAttachment(QString caption, QString destChannelId,
                                                           QString sourceChannelId, QString sourceStorageKey) override;
    QCoro::Task<sync::MessageSendResult> forwardAttachmentAcrossSurface(QString conversationId, QString fileName,
                                                                        QString text, Bytes bytes) override;

private:
    sync::MessageSender& sender_;
    WsManager& ws_;
    SocketEvents& events_;
    Clock& clock_;
    RandomSource& random_;
    ForwardMedia media_;
};

// The bytes of a conversation attachment from the media store or the
// bucket, and of a channel attachment through its grant.
class MediaForwardDownloads final : public ForwardDownloads {
public:
    MediaForwardDownloads(media::AttachmentDownloader& attachments, media::ChannelAttachmentDownloader& channels)
        : attachments_(attachments), channels_(channels) {}
    QCoro::Task<Bytes> storedAttachment(chat::v1::Attachment attachment, MediaOwner owner) override;
    QCoro::Task<Bytes> channelAttachment(QString channelId, QString fileName, QString messageId, int64_t size,
                                         QString storageKey) override;

private:
    media::AttachmentDownloader& attachments_;
    media::ChannelAttachmentDownloader& channels_;
};

class ApiReportSending final : public ReportSending {
public:
    explicit ApiReportSending(ReportApi& api) : api_(api) {}
    QCoro::Task<> report(ReportTarget target, std::vector<ReportEvidenceItem> evidence, ReportReason reason,
                         QString words) override;

private:
    ReportApi& api_;
};

class ApiFeedbackSending final : public FeedbackSending {
public:
    explicit ApiFeedbackSending(FeedbackApi& api) : api_(api) {}
    QCoro::Task<> send(FeedbackType type, QString words, FeedbackOrigin origin) override;

private:
    FeedbackApi& api_;
};

}  // namespace kavru::forwarding
