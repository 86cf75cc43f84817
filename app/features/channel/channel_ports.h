#pragma once

// What an open text channel needs of the program, as narrow interfaces:
// its history pages, the socket (frames out, typed frames in, reconnects)
// and where read positions go. The adapters over the real services are in
// channel_adapters.h; tests bind fakes.

#include "base/bytes/bytes.h"
#include "base/json/json.h"
#include "base/stream/subscription.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_owner.h"
#include "core/media/media_platform.h"
#include "core/network/channel_api.h"
#include "core/network/socket_events.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavru::channel {

// The service's pages of a channel's history, newest first. Failures are
// thrown.
class ChannelHistory {
public:
    virtual ~ChannelHistory() = default;
    virtual QCoro::Task<std::vector<ChannelMessage>> page(QString channelId, int limit, HistoryWindow window) = 0;
    // Who reacted to one message, one entry per emoji in the service's order.
    virtual QCoro::Task<std::vector<ChannelReactors>> reactors(QString channelId, int64_t messageId) = 0;
    // The bots and commands offered in the channel, in the service's order.
    virtual QCoro::Task<std::vector<CommandBot>> commandMenu(QString channelId) = 0;
};

// The socket as a channel uses it. The senders throw when the socket is
// not connected.
class ChannelSocket {
public:
    virtual ~ChannelSocket() = default;
    virtual void sendMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                             std::optional<int64_t> replyTo) = 0;
    virtual void sendEdit(const QString& channelId, int64_t messageId, const QString& text) = 0;
    virtual void sendDelete(const QString& channelId, int64_t messageId) = 0;
    virtual void sendReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) = 0;
    // "channel_send" carrying an uploaded picture's attachment object.
    virtual void sendPicture(const QString& channelId, const QString& clientMsgId, const QString& text,
                             const Json& attachment, std::optional<int64_t> replyTo) = 0;
    // "command_use": one use of a bot's command with its blanks' values.
    virtual void sendCommand(const QString& clientCmdId, const QString& channelId, const QString& botId,
                             const QString& command, const Json& blanks) = 0;
    // The community family of frames (messages, edits, deletions,
    // reactions, members) and the answers to what this device sent.
    virtual Subscription onCommunity(std::function<void(const CommunityEvent&)> listener) = 0;
    virtual Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) = 0;
    // One call per reconnect of the socket.
    virtual Subscription onReconnect(std::function<void()> listener) = 0;
};

// Where a channel's read position goes, and whether it is in front of the
// user: the focused window, the channel on screen.
class ChannelReading {
public:
    virtual ~ChannelReading() = default;
    virtual bool focused() const = 0;
    // A call each time the window becomes focused.
    virtual Subscription onFocused(std::function<void()> listener) = 0;
    virtual bool viewing(const QString& channelId) const = 0;
    // A call after every change of what is on screen.
    virtual Subscription onScreenChange(std::function<void()> listener) = 0;
    // The local unread count keeps the higher position.
    virtual void markReadHere(const QString& channelId, int64_t messageId) = 0;
    // The service's copy; throws when it was not saved.
    virtual QCoro::Task<> savePosition(QString channelId, int64_t messageId) = 0;
};

// The files a channel's messages carry, as stored on this device.
class ChannelFiles {
public:
    virtual ~ChannelFiles() = default;
    // The files stored under a send's client id now belong to its message.
    virtual QCoro::Task<> messageStored(QString channelId, QString clientMsgId, int64_t messageId) = 0;
};

// A picture staged for sending: its upload and what the picture is.
struct StagedChannelPicture {
    QString uploadId;
    chat::v1::Attachment description;
};

// The upload service as a channel's pictures use it: one upload at a time
// for the whole program, in the order asked. Failures are thrown, the
// service's refusals as `media::AttachmentTransferFailure`.
class ChannelUploads {
public:
    virtual ~ChannelUploads() = default;
    // Checks the room for the file, describes the picture and stages it
    // under the send's client id.
    virtual QCoro::Task<StagedChannelPicture> stage(QString channelId, QString serverId, QString clientId,
                                                    QString fileName, Bytes bytes) = 0;
    // Queued behind any other upload; answers the uploaded attachment.
    virtual QCoro::Task<media::StagedAttachment> carry(QString uploadId) = 0;
    virtual bool isCancelled(const QString& uploadId) const = 0;
    // Forgets a finished upload and its staged file.
    virtual QCoro::Task<> complete(QString uploadId) = 0;
    // Abandons the upload at the service and removes its stored copy and
    // staged data.
    virtual QCoro::Task<> cancel(QString uploadId) = 0;
};

// The picture a member let through the preview, with its caption.
struct ChosenPicture {
    Bytes bytes;
    QString fileName;
    QString caption;
};

// Pictures as a channel's screen handles them: one picked from the
// library, the preview before it is sent, the copies stored on this
// device, downloads (only ever asked for by the user) and the photo viewer.
class ChannelPictures {
public:
    virtual ~ChannelPictures() = default;
    // None when nothing was picked.
    virtual QCoro::Task<std::optional<media::PickedFile>> pick() = 0;
    // The preview in its community form with `caption` as the draft; none
    // when it was left without sending.
    virtual QCoro::Task<std::optional<ChosenPicture>> present(QString caption, media::PickedFile file) = 0;
    virtual std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) const = 0;
    // Stores the picture of message `messageId` (an id as text, or a
    // client id); `progress` hears received ÷ total. Refusals are thrown:
    // `media::AttachmentTransferFailure`, `media::DownloadPausedException`.
    virtual QCoro::Task<> download(QString channelId, QString messageId, ChannelAttachmentDescriptor attachment,
                                   std::function<void(double)> progress) = 0;
    // `aspectRatio`: width ÷ height when known.
    virtual void open(const QString& path, const QString& name, std::optional<double> aspectRatio) = 0;
};

}  // namespace kavru::channel
