#pragma once

#include "features/chat/chat_namespace.h"

// The chat ports over the real services: the send pipeline's senders, the
// socket, the outbox, the block list and the face directory.

#include "core/storage/app_database.h"
#include "features/chat/chat_ports.h"
#include "shared/thread/thread_bloc.h"
#include "shared/composer/message_outbox.h"

namespace kavru {
class WsManager;
namespace media {
class FaceDirectory;
class MediaPlatform;
}  // namespace media
}  // namespace kavru

namespace kavru::social {
class BlockList;
}  // namespace kavru::social

namespace kavru::sync {
class MessageSender;
class MessageChangeSender;
class AttachmentMessageSender;
class OutboxManager;
}  // namespace kavru::sync

namespace kavru::chat {

class PipelineChatSends final : public thread::ThreadSends {
public:
    PipelineChatSends(sync::MessageSender& texts, sync::MessageChangeSender& changes,
                      sync::AttachmentMessageSender& attachments)
        : texts_(texts), changes_(changes), attachments_(attachments) {}

    QCoro::Task<sync::MessageSendResult> send(QString conversationId, QString text,
                                              std::optional<storage::Message> replyTo, bool forwarded) override;
    QCoro::Task<sync::MessageSendResult> sendEdit(storage::Message row, QString text) override;
    QCoro::Task<sync::MessageSendResult> sendDelete(storage::Message row) override;
    QCoro::Task<sync::MessageSendResult> sendReaction(storage::Message row, QString emoji, bool on) override;
    QCoro::Task<sync::MessageSendResult> sendAttachment(QString conversationId, QString caption, QString fileName,
                                                        sync::AttachmentContent content) override;
    QCoro::Task<sync::MessageSendResult> retryAttachment(QString messageId) override;
    QCoro::Task<bool> cancelAttachment(QString messageId) override;

private:
    sync::MessageSender& texts_;
    sync::MessageChangeSender& changes_;
    sync::AttachmentMessageSender& attachments_;
};

class SocketReadFrames final : public ReadFrames {
public:
    explicit SocketReadFrames(WsManager& socket) : socket_(socket) {}
    void sendRead(const QString& conversationId, int64_t readUpToMs) override;

private:
    WsManager& socket_;
};

// The whole outbox's pending count and this conversation's handed-back sends.
// A handed-back send has left the database: the chat's thread drops its row
// before the composer takes the text back.
class ConversationOutbox final : public MessageOutbox {
public:
    ConversationOutbox(storage::AppDatabase& db, sync::OutboxManager& outbox, thread::ThreadBloc& chat);
    Subscription watchPending(std::function<void(int64_t)> onCount) override;
    Subscription watchReturned(std::function<void(const HandedBackSend&)> onReturned) override;
    QCoro::Task<std::optional<storage::Message>> replyTarget(QString id) override;

private:
    storage::AppDatabase& db_;
    sync::OutboxManager& outbox_;
    thread::ThreadBloc& chat_;
};

class BlockListPeers final : public PeerBlocks {
public:
    explicit BlockListPeers(social::BlockList& blocks) : blocks_(blocks) {}
    bool isBlocked(const QString& userId) const override;
    Subscription onChange(std::function<void()> listener) override;

private:
    social::BlockList& blocks_;
};

// The face directory's deletion marks (it reads the user's row when the
// mark is not known yet).
class DirectoryPeerDeletion final : public PeerDeletion {
public:
    explicit DirectoryPeerDeletion(media::FaceDirectory& directory) : directory_(directory) {}
    bool knownDeleted(const QString& userId) override;
    Subscription watch(const QString& userId, std::function<void(bool)> onChange) override;

private:
    media::FaceDirectory& directory_;
};

// The attach sheet's sources on the media platform: several photos or
// videos from the library, one file of any kind; the camera only where the
// platform can capture (not on this desktop).
class PlatformAttachPicker final : public AttachPicker {
public:
    explicit PlatformAttachPicker(media::MediaPlatform& platform, bool camera = false)
        : platform_(platform), camera_(camera) {}
    bool offers(AttachSource source) const override { return source != AttachSource::camera || camera_; }
    QCoro::Task<std::vector<media::PickedFile>> pick(AttachSource source) override;

private:
    media::MediaPlatform& platform_;
    bool camera_;
};

// No member fetch: the fetch fails at once, and a group without a stored
// member list shows no names.
class NoGroupMembers final : public GroupMembers {
public:
    QCoro::Task<QStringList> fetchAndStore(QString conversationId) override;
};

}  // namespace kavru::chat
