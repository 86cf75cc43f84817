#pragma once

// Attachment messages joined to the media area: the send pipeline's
// attachment ports on the upload manager, the describer and the outbox;
// whether a committed attachment can still be had, read from the media
// store; and the chat's viewers on the photo and video routes.

#include "core/sync/outbound/attachment_sends.h"
#include "features/chat/chat_ports.h"

#include <functional>
#include <memory>

namespace kavru {
class Clock;
class ServerTime;
class ServiceRegistry;
}  // namespace kavru

namespace kavru::storage {
class AppDatabase;
}

namespace kavru::sync {
class OutboxManager;
}

namespace kavru::media {
class AttachmentSender;
class AttachmentUploadManager;
class MediaPlatform;
class MediaStore;
}  // namespace kavru::media

namespace kavru::media_views {
class MediaViewers;
}

namespace kavru {

// The attachment sends' hand-offs. The pending row is stored with the
// creation time every own message of the thread gets (after the newest
// stored one) on the estimated server time.
class MediaAttachmentPorts final : public sync::AttachmentPorts {
public:
    MediaAttachmentPorts(media::AttachmentSender& describer, media::AttachmentUploadManager& uploads,
                         sync::OutboxManager& outbox, storage::AppDatabase& db, ServerTime& serverTime);
    ~MediaAttachmentPorts() override;

    QCoro::Task<chat::v1::Attachment> describe(QString fileName, sync::AttachmentContent content) override;
    QCoro::Task<void> requireRoomFor(int64_t byteCount) override;
    bool isTransferFailure(const std::exception_ptr& error) override;
    QCoro::Task<sync::StagedUpload> stage(QString conversationId, chat::v1::Attachment description, QString messageId,
                                          sync::AttachmentContent content) override;
    QCoro::Task<chat::v1::Attachment> run(sync::StagedUpload upload) override;
    QCoro::Task<void> complete(sync::StagedUpload upload) override;
    QCoro::Task<std::optional<sync::StagedUpload>> forMessage(QString messageId) override;
    QCoro::Task<void> cancel(sync::StagedUpload upload) override;
    QCoro::Task<void> insertPendingAttachmentRow(Bytes description, QString body, QString conversationId,
                                                 bool forwarded, QString messageId, QString ownUserId) override;
    QCoro::Task<void> failSend(QString messageId) override;
    QCoro::Task<void> retrySend(QString messageId) override;
    QCoro::Task<void> withdrawSend(QString messageId) override;
    QCoro::Task<chat::v1::Attachment> copyForForward(chat::v1::Attachment description) override;
    std::exception_ptr uploadGone() override;

private:
    media::AttachmentSender& describer_;
    media::AttachmentUploadManager& uploads_;
    sync::OutboxManager& outbox_;
    storage::AppDatabase& db_;
    ServerTime& serverTime_;
};

// A committed attachment is gone unless the media store holds this
// message's readable copy, or the service still holds it (its window has
// not passed).
class StoreAttachmentSources final : public chat::AttachmentSources {
public:
    StoreAttachmentSources(media::MediaStore& store, Clock& clock) : store_(store), clock_(clock) {}
    bool gone(const storage::Message& message) const override;

private:
    media::MediaStore& store_;
    Clock& clock_;
};

// The chat's tiles open the photo and video viewer routes.
class RouteAttachmentViewers final : public chat::AttachmentViewers {
public:
    explicit RouteAttachmentViewers(media_views::MediaViewers& viewers) : viewers_(viewers) {}
    void openPhoto(const QString& path, const QString& name, std::optional<double> aspectRatio) override;
    void openVideo(const QString& path, const QString& name) override;

private:
    media_views::MediaViewers& viewers_;
};

// The attachment sender and its ports; after the media area and the sync
// engine are registered, before the chat looks for its sender.
void registerAttachmentBindings(ServiceRegistry& registry);

// The chat's sources and viewers; after the media views are registered,
// before the chat.
void registerChatAttachmentBindings(ServiceRegistry& registry);

}  // namespace kavru
