#pragma once

// What forwarding, reports and feedback need of the layers below them, as
// narrow interfaces: the adapters over the real services live in
// forwarding_adapters.*, the fakes in tests/fakes/forwarding.

#include "base/bytes/bytes.h"
#include "core/media/media_owner.h"
#include "core/network/conversation_api.h"
#include "core/network/server_api.h"
#include "core/network/user_api.h"
#include "core/storage/queries.h"
#include "core/storage/rows.h"
#include "core/sync/outbound/send_result.h"
#include "proto/chat.pb.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace kavru::forwarding {

// The sends of one forward leg. Each answers a send result; refusals are
// values. Any throw is turned into a failure by the forwarder.
class ForwardSends {
public:
    virtual ~ForwardSends() = default;
    // An ordinary end-to-end encrypted text carrying the forwarded mark.
    virtual QCoro::Task<sync::MessageSendResult> sendText(QString conversationId, QString text) = 0;
    // "channel_send" with "forwarded" true, answered by "channel_ack".
    virtual QCoro::Task<sync::MessageSendResult> textIntoChannel(QString channelId, QString text) = 0;
    // The service copies the stored blob; the copy goes out end to end.
    virtual QCoro::Task<sync::MessageSendResult> copiedAttachment(QString conversationId,
                                                                  chat::v1::Attachment attachment, QString text) = 0;
    // The bytes staged for the server's surface, uploaded and sent.
    virtual QCoro::Task<sync::MessageSendResult> forwardAttachmentIntoChannel(QString text, QString channelId,
                                                                              Bytes bytes, QString serverId,
                                                                              chat::v1::Attachment source) = 0;
    // "channel_forward": the service copies a channel blob.
    virtual QCoro::Task<sync::MessageSendResult> channelAttachment(QString caption, QString destChannelId,
                                                                   QString sourceChannelId,
                                                                   QString sourceStorageKey) = 0;
    // An ordinary attachment send into a conversation, encrypted anew.
    virtual QCoro::Task<sync::MessageSendResult> forwardAttachmentAcrossSurface(QString conversationId,
                                                                                QString fileName, QString text,
                                                                                Bytes bytes) = 0;
};

// The plaintext bytes of an attachment (the stored copy when there is one).
// Both throw when the bytes cannot be had.
class ForwardDownloads {
public:
    virtual ~ForwardDownloads() = default;
    virtual QCoro::Task<Bytes> storedAttachment(chat::v1::Attachment attachment, MediaOwner owner) = 0;
    virtual QCoro::Task<Bytes> channelAttachment(QString channelId, QString fileName, QString messageId, int64_t size,
                                                 QString storageKey) = 0;
};

// A channel of a server as the service lists it, for the picker.
struct ListedChannel {
    QString id;
    QString name;
    bool text = false;  // a text channel (voice and secret ones are not offered this way)
    int64_t position = 0;
    std::optional<QString> permissions;  // wire names joined with ","
};

// What the picker reads: stored conversations in list order, the face
// directory's names, stored servers and channel destinations, and a
// server's channels from the service.
class ForwardReads {
public:
    virtual ~ForwardReads() = default;
    virtual QCoro::Task<std::vector<storage::Conversation>> conversations() = 0;
    virtual QCoro::Task<std::map<QString, storage::FaceNames>> userNames(QStringList userIds) = 0;
    virtual QCoro::Task<std::vector<storage::CachedServer>> servers() = 0;
    virtual QCoro::Task<QSet<QString>> serversWithChannels() = 0;
    virtual QCoro::Task<std::vector<storage::ForwardChannelDest>> channelDestinations() = 0;
    virtual QCoro::Task<std::vector<ListedChannel>> listChannels(QString serverId) = 0;
};

// A stored message and the rows before it, for a report's evidence.
class StoredMessages {
public:
    virtual ~StoredMessages() = default;
    virtual QCoro::Task<std::optional<storage::Message>> message(QString messageId) = 0;
    // Up to `count` messages before the message, oldest first, then the
    // message itself; none when it is not stored.
    virtual QCoro::Task<std::optional<std::vector<storage::Message>>> rowsBefore(QString conversationId,
                                                                                 QString messageId, int count) = 0;
    // The username known for a user, without any request.
    virtual std::optional<QString> knownHandle(const QString& userId) = 0;
    // The label known for a user, without any request.
    virtual std::optional<QString> knownName(const QString& userId) = 0;
};

// The report request.
class ReportSending {
public:
    virtual ~ReportSending() = default;
    virtual QCoro::Task<> report(ReportTarget target, std::vector<ReportEvidenceItem> evidence, ReportReason reason,
                                 QString words) = 0;
};

// The feedback request.
class FeedbackSending {
public:
    virtual ~FeedbackSending() = default;
    virtual QCoro::Task<> send(FeedbackType type, QString words, FeedbackOrigin origin) = 0;
};

}  // namespace kavru::forwarding
