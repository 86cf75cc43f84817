#include "core/sync/outbound/attachment_sends.h"

#include "core/crypto/payload/message_payload.h"

namespace kavru::sync {

using crypto::MessagePayload;
namespace {

Bytes bytesOfMessage(const chat::v1::Attachment& a) {
    const std::string s = a.SerializeAsString();
    return Bytes(s.begin(), s.end());
}

}  // namespace

QCoro::Task<MessageSendResult> AttachmentMessageSender::sendAttachment(QString scopeId, QString body, QString fileName,
                                                                       Bytes bytes, bool forwarded) {
    const auto own = co_await context_.ownUserId();
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    const auto scope = co_await context_.resolve(scopeId);
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    chat::v1::Attachment description;
    std::exception_ptr refused;
    try {
        description = co_await media_.describe(fileName, bytes);
        co_await media_.requireRoomFor(static_cast<int64_t>(bytes.size()));
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (!media_.isTransferFailure(refused)) std::rethrow_exception(refused);
        MessageSendFailure f{MessageSendFailureReason::attachmentFailed, refused, nullptr};
        co_return f;
    }
    const QString messageId = context_.newId();
    co_await media_.insertPendingRow(bytesOfMessage(description), body, scopeId, forwarded, messageId, *own);
    std::optional<StagedUpload> upload;
    std::exception_ptr stagingFailed;
    try {
        upload = co_await media_.stage(scopeId, description, messageId, bytes);
    } catch (...) {
        stagingFailed = std::current_exception();
    }
    if (stagingFailed) {
        co_await media_.failSend(messageId);
        auto f = MessageSendFailure::from(MessageSendFailureReason::attachmentFailed, stagingFailed);
        if (media_.isTransferFailure(stagingFailed)) f = MessageSendFailure{f.reason, stagingFailed, nullptr};
        co_return f;
    }
    auto carried = carry(*upload, body, forwarded, *scope, *own);
    MessageSendResult result = co_await carried;
    co_return result;
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::carry(StagedUpload upload, QString body, bool forwarded,
                                                              MessageScope scope, QString ownUserId) {
    const QString id = upload.messageId;
    enum class Outcome { ok, cancelled, refused, failed };
    Outcome outcome = Outcome::ok;
    MessageSendFailureReason refusal = MessageSendFailureReason::unknown;
    std::exception_ptr error;
    try {
        const chat::v1::Attachment done = co_await media_.run(upload);
        if (cancelled_.contains(id)) co_return failure(MessageSendFailureReason::cancelled);
        addressing_.insert(id);
        chat::v1::DecryptedContent content;
        content.set_body(body.toStdString());
        *content.mutable_attachment() = done;
        content.set_forwarded(forwarded);
        OutboxSendRequest request;
        request.messageId = id;
        request.scope = scope;
        request.ownUserId = ownUserId;
        request.payload = MessagePayload::encode(content);
        request.body = body;
        request.forwarded = forwarded;
        request.attachment = bytesOfMessage(done);
        request.rowAlreadyInserted = true;
        auto addressing = addressMessage(context_, std::move(request));
        co_await std::move(addressing);
        co_await media_.complete(upload);
    } catch (const AttachmentUploadCancelled&) {
        outcome = Outcome::cancelled;
    } catch (const AddressingFailure& f) {
        outcome = Outcome::refused;
        refusal = f.reason();
    } catch (...) {
        outcome = cancelled_.contains(id) ? Outcome::cancelled : Outcome::failed;
        error = std::current_exception();
    }
    addressing_.remove(id);
    switch (outcome) {
    case Outcome::ok:
        co_return MessageSendSuccess{};
    case Outcome::cancelled:
        co_return failure(MessageSendFailureReason::cancelled);
    case Outcome::refused:
        co_await media_.failSend(id);
        co_return failure(refusal);
    case Outcome::failed: {
        co_await media_.failSend(id);
        MessageSendFailure f = MessageSendFailure::from(MessageSendFailureReason::attachmentFailed, error);
        if (media_.isTransferFailure(error)) f = MessageSendFailure{f.reason, error, nullptr};
        co_return f;
    }
    }
    co_return failure(MessageSendFailureReason::unknown);
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::retryAttachment(QString messageId) {
    const auto own = co_await context_.ownUserId();
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    const auto upload = co_await media_.forMessage(messageId);
    if (!upload) co_return MessageSendFailure{MessageSendFailureReason::attachmentFailed, media_.uploadGone(), nullptr};
    const auto scope = co_await context_.resolve(upload->conversationId);
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    const auto row = co_await context_.messageById(messageId);
    co_await media_.retrySend(messageId);
    auto carried = carry(*upload, row ? row->content : QString(), row ? row->forwarded : false, *scope, *own);
    MessageSendResult result = co_await carried;
    co_return result;
}

QCoro::Task<bool> AttachmentMessageSender::cancelAttachment(QString messageId) {
    if (addressing_.contains(messageId)) co_return false;
    cancelled_.insert(messageId);
    const auto upload = co_await media_.forMessage(messageId);
    if (!upload) {
        cancelled_.remove(messageId);
        co_return false;
    }
    co_await media_.cancel(*upload);
    co_await media_.withdrawSend(messageId);
    co_return true;
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::forwardAttachment(QString conversationId,
                                                                          chat::v1::Attachment description,
                                                                          QString body) {
    const auto own = co_await context_.ownUserId();
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    const auto scope = co_await context_.resolve(conversationId);
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    chat::v1::Attachment copy;
    std::exception_ptr copyFailed;
    try {
        copy = co_await media_.copyForForward(description);
    } catch (...) {
        copyFailed = std::current_exception();
    }
    if (copyFailed) {
        auto f = MessageSendFailure::from(MessageSendFailureReason::attachmentFailed, copyFailed);
        if (media_.isTransferFailure(copyFailed)) f = MessageSendFailure{f.reason, copyFailed, nullptr};
        co_return f;
    }
    chat::v1::DecryptedContent content;
    content.set_body(body.toStdString());
    *content.mutable_attachment() = copy;
    content.set_forwarded(true);
    OutboxSendRequest request;
    request.messageId = context_.newId();
    request.scope = *scope;
    request.ownUserId = *own;
    request.payload = MessagePayload::encode(content);
    request.body = body;
    request.forwarded = true;
    request.attachment = bytesOfMessage(copy);
    std::exception_ptr error;
    try {
        auto addressing = addressMessage(context_, std::move(request));
        co_await std::move(addressing);
    } catch (const AddressingFailure& refusal) {
        co_return failure(refusal.reason());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return MessageSendFailure::from(MessageSendFailureReason::unknown, error);
    co_return MessageSendSuccess{};
}

}  // namespace kavru::sync
