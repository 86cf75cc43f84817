#pragma once

// Attachment messages of the send pipeline: the message is shown at once,
// its file staged and uploaded, then addressed like a text; retries,
// cancels, and the rule that a cancel and the end of an upload exclude
// each other (a cancel is refused once addressing began; an upload that
// ends after an accepted cancel is not addressed).

#include "base/async/lifetime.h"
#include "core/sync/outbound/attachment_content.h"
#include "core/sync/outbound/message_sender.h"
#include "proto/chat.pb.h"

#include <QCoroTask>
#include <QSet>

#include <memory>

namespace kavru::sync {

// An upload was cancelled while it ran.
class AttachmentUploadCancelled : public std::runtime_error {
public:
    AttachmentUploadCancelled() : std::runtime_error("upload cancelled") {}
};

struct StagedUpload {
    QString messageId;
    QString conversationId;
    QString blobId;
};

// What attachment sends need of the media layer and the outbox.
class AttachmentPorts {
public:
    virtual ~AttachmentPorts() = default;
    // Both throw the media layer's transfer failure when refused; a file
    // that is gone or no longer as picked is refused too.
    virtual QCoro::Task<chat::v1::Attachment> describe(QString fileName, AttachmentContent content) = 0;
    virtual QCoro::Task<void> requireRoomFor(int64_t byteCount) = 0;
    virtual bool isTransferFailure(const std::exception_ptr& error) = 0;
    virtual QCoro::Task<StagedUpload> stage(QString conversationId, chat::v1::Attachment description, QString messageId,
                                            AttachmentContent content) = 0;
    // Uploads or resumes; throws AttachmentUploadCancelled when cancelled.
    virtual QCoro::Task<chat::v1::Attachment> run(StagedUpload upload) = 0;
    virtual QCoro::Task<void> complete(StagedUpload upload) = 0;
    virtual QCoro::Task<std::optional<StagedUpload>> forMessage(QString messageId) = 0;
    virtual QCoro::Task<void> cancel(StagedUpload upload) = 0;
    virtual QCoro::Task<void> insertPendingAttachmentRow(Bytes description, QString body, QString conversationId,
                                                         bool forwarded, QString messageId, QString ownUserId) = 0;
    virtual QCoro::Task<void> failSend(QString messageId) = 0;
    virtual QCoro::Task<void> retrySend(QString messageId) = 0;
    virtual QCoro::Task<void> withdrawSend(QString messageId) = 0;
    // The service's copy of a committed attachment: the same file keys,
    // the copy's storage keys and expiry. Throws when refused.
    virtual QCoro::Task<chat::v1::Attachment> copyForForward(chat::v1::Attachment description) = 0;
    // The transfer failure of an upload that is no longer staged.
    virtual std::exception_ptr uploadGone() = 0;
};

class AttachmentMessageSender {
public:
    AttachmentMessageSender(SendContext& context, AttachmentPorts& media) : context_(context), media_(media) {}

    QCoro::Task<MessageSendResult> sendAttachment(QString scopeId, QString body, QString fileName,
                                                  AttachmentContent content, bool forwarded = false);
    QCoro::Task<MessageSendResult> retryAttachment(QString messageId);
    QCoro::Task<bool> cancelAttachment(QString messageId);
    // A committed attachment forwarded into a conversation: the service
    // copies the stored file and nothing is uploaded from this device.
    QCoro::Task<MessageSendResult> forwardAttachment(QString conversationId, chat::v1::Attachment description,
                                                     QString body);

private:
    QCoro::Task<MessageSendResult> carry(StagedUpload upload, QString body, bool forwarded,
                                         messages::MessageScope scope, QString ownUserId);
    SendContext& context_;
    AttachmentPorts& media_;
    QSet<QString> cancelled_;
    QSet<QString> addressing_;
    Lifetime lifetime_;
};

}  // namespace kavru::sync
