/*
 * Connects the channel feature's abstract ports to the program's services, so that ChannelChatBloc
 * can work against interfaces alone. The adapters hold plain references handed to their
 * constructors and own none of the services, so those services must outlive them. Work that has to
 * be waited for is returned as a QCoro task, while a socket send is a plain call whose outcome
 * comes back later as a frame through a listener. The caller therefore matches an answer to its
 * request by the client id it chose when sending.
 */
#pragma once

// The channel's ports over the program's services: history pages from
// `ChannelApi`; the socket's senders, its typed community and answer
// frames (as the router publishes them) and its reconnects; read positions
// to `ReadPositionApi` and the local unread counts, with the window's focus
// and what is on screen.

#include "core/community/community_unread.h"
#include "core/media/attachment_sender.h"
#include "core/media/attachment_uploads.h"
#include "core/media/media_store.h"
#include "core/network/channel_api.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "core/notification/notification_router.h"
#include "core/social/presence_stores.h"
#include "core/social/window_states.h"
#include "features/channel/channel_ports.h"

namespace kavru::media {
// Only declared, since a reference member needs no full type; code that calls into it must include
// the real header.
class ChannelAttachmentDownloader;
}  // namespace kavru::media

namespace kavru::media_views {
class MediaPreviews;
class MediaViewers;
}  // namespace kavru::media_views

namespace kavru::channel {

class ApiChannelHistory final : public ChannelHistory {
public:
    ApiChannelHistory(ChannelApi& api, ChannelCommandsApi& commands) : api_(api), commands_(commands) {}
    // Text arguments are taken by value, as in the other tasks here, because a coroutine may
    // resume after the caller's own string is gone. ChannelChatBloc reads the plain and `before`
    // pages as newest first, and takes a page shorter than `limit` as the end of the history in
    // that direction.
    QCoro::Task<std::vector<ChannelMessage>> page(QString channelId, int limit, HistoryWindow window) override;
    QCoro::Task<std::vector<ChannelReactors>> reactors(QString channelId, int64_t messageId) override;
    QCoro::Task<std::vector<CommandBot>> commandMenu(QString channelId) override;

private:
    ChannelApi& api_;
    ChannelCommandsApi& commands_;
};

class WsChannelSocket final : public ChannelSocket {
public:
    WsChannelSocket(WsManager& ws, SocketEvents& events, social::ServerPermissionsNudge& nudge)
        : ws_(ws), events_(events), nudge_(nudge) {}
    // The client message id is the caller's choice: the acknowledgement names it and no channel,
    // and a resend uses the same one again. ChannelChatBloc takes an exception from here as a
    // message that did not go out, so it shows the failure and adds no row.
    void sendMessage(const QString& channelId, const QString& clientMsgId, const QString& text,
                     std::optional<int64_t> replyTo) override;
    // The attachment is the wire description of a picture that has already been uploaded, so the
    // same call can repeat a refused picture without a second upload.
    void sendPicture(const QString& channelId, const QString& clientMsgId, const QString& text, const Json& attachment,
                     std::optional<int64_t> replyTo) override;
    void sendEdit(const QString& channelId, int64_t messageId, const QString& text) override;
    void sendDelete(const QString& channelId, int64_t messageId) override;
    void sendReact(const QString& channelId, int64_t messageId, const QString& emoji, bool on) override;
    void sendCommand(const QString& clientCmdId, const QString& channelId, const QString& botId, const QString& command,
                     const Json& blanks) override;
    // ChannelChatBloc keeps the returned subscriptions until it closes, and compares the channel
    // or server id of a community frame with its own inside the listener.
    Subscription onCommunity(std::function<void(const CommunityEvent&)> listener) override;
    Subscription onAnswer(std::function<void(const AnswerEvent&)> listener) override;
    Subscription onReconnect(std::function<void()> listener) override;

private:
    WsManager& ws_;
    SocketEvents& events_;
    social::ServerPermissionsNudge& nudge_;
};

class AppChannelReading final : public ChannelReading {
public:
    AppChannelReading(social::WindowStates& window, notification::NotificationRouter& screens,
                      community::CommunityUnreadStore& unread, ReadPositionApi& positions)
        : window_(window), screens_(screens), unread_(unread), positions_(positions) {}
    bool focused() const override;
    Subscription onFocused(std::function<void()> listener) override;
    // Asked together with `focused()` before a read position is reconciled: a focused window
    // showing another screen must not mark this channel read.
    bool viewing(const QString& channelId) const override;
    Subscription onScreenChange(std::function<void()> listener) override;
    // The local half of reading, called even when the position was already saved; `savePosition`
    // is the half that can fail and is retried by its caller.
    void markReadHere(const QString& channelId, int64_t messageId) override;
    QCoro::Task<> savePosition(QString channelId, int64_t messageId) override;

private:
    social::WindowStates& window_;
    notification::NotificationRouter& screens_;
    community::CommunityUnreadStore& unread_;
    ReadPositionApi& positions_;
};

class StoreChannelFiles final : public ChannelFiles {
public:
    explicit StoreChannelFiles(media::MediaStore& store) : store_(store) {}
    // Called once a send is acknowledged, when the message has both its client id and the id given
    // by the service. The caller ignores a failure here, so it cannot undo the acknowledgement.
    QCoro::Task<> messageStored(QString channelId, QString clientMsgId, int64_t messageId) override;

private:
    media::MediaStore& store_;
};

// A channel's pictures through the program's upload service: the room for
// the file, the picture's description, staging under the community
// surface, the one-at-a-time carry.
class ManagerChannelUploads final : public ChannelUploads {
public:
    ManagerChannelUploads(media::AttachmentUploadManager& uploads, media::AttachmentSender& describer)
        : uploads_(uploads), describer_(describer) {}
    // The client id is made before staging, so the staged picture and the row later shown for it
    // share one id.
    QCoro::Task<StagedChannelPicture> stage(QString channelId, QString serverId, QString clientId, QString fileName,
                                            Bytes bytes) override;
    // The upload id comes from `stage`. A retry after a failed upload passes the same id again
    // instead of staging the bytes a second time.
    QCoro::Task<media::StagedAttachment> carry(QString uploadId) override;
    // Asked after `carry` returns and again when it fails, so that a cancelled picture is neither
    // sent nor shown as a failure.
    bool isCancelled(const QString& uploadId) const override { return uploads_.isCancelled(uploadId); }
    QCoro::Task<> complete(QString uploadId) override;
    QCoro::Task<> cancel(QString uploadId) override;

private:
    media::AttachmentUploadManager& uploads_;
    media::AttachmentSender& describer_;
};

// Pictures through the media platform's library picker, the preview page,
// the media store, the channel downloader and the photo viewer.
class AppChannelPictures final : public ChannelPictures {
public:
    AppChannelPictures(media::MediaPlatform& platform, media::MediaStore& store,
                       media::ChannelAttachmentDownloader& downloader, media_views::MediaPreviews& previews,
                       media_views::MediaViewers& viewers)
        : platform_(platform), store_(store), downloader_(downloader), previews_(previews), viewers_(viewers) {}
    QCoro::Task<std::optional<media::PickedFile>> pick() override;
    QCoro::Task<std::optional<ChosenPicture>> present(QString caption, media::PickedFile file) override;
    // Answers at once from the store, unlike the tasks around it, so it can be called where
    // nothing may be awaited.
    std::optional<QString> storedFile(const QString& storageKey, const MediaOwner& owner) const override {
        return store_.fileSync(storageKey, owner);
    }
    QCoro::Task<> download(QString channelId, QString messageId, ChannelAttachmentDescriptor attachment,
                           std::function<void(double)> progress) override;
    void open(const QString& path, const QString& name, std::optional<double> aspectRatio) override;

private:
    media::MediaPlatform& platform_;
    media::MediaStore& store_;
    media::ChannelAttachmentDownloader& downloader_;
    media_views::MediaPreviews& previews_;
    media_views::MediaViewers& viewers_;
};

}  // namespace kavru::channel
