#include "core/sync/outbound/attachment_sends.h"

#include "base/async/guarded.h"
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
                                                                       AttachmentContent content, bool forwarded) {
    // A sender destroyed during a wait ends the send there (OwnerGone).
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto scopeTask = guarded(guard, context_.resolve(scopeId));
    const auto scope = co_await scopeTask;
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    chat::v1::Attachment description;
    std::exception_ptr refused;
    try {
        auto describing = guarded(guard, media_.describe(fileName, content));
        description = co_await describing;
        auto room = guarded(guard, media_.requireRoomFor(content.length()));
        co_await room;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (!media_.isTransferFailure(refused)) std::rethrow_exception(refused);
        MessageSendFailure f{MessageSendFailureReason::attachmentFailed, refused, nullptr};
        co_return f;
    }
    const QString messageId = context_.newId();
    auto inserting = guarded(guard, media_.insertPendingAttachmentRow(bytesOfMessage(description), body, scopeId,
                                                                      forwarded, messageId, *own));
    co_await inserting;
    std::optional<StagedUpload> upload;
    std::exception_ptr stagingFailed;
    try {
        auto staging = guarded(guard, media_.stage(scopeId, description, messageId, std::move(content)));
        upload = co_await staging;
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        stagingFailed = std::current_exception();
    }
    if (stagingFailed) {
        auto failing = guarded(guard, media_.failSend(messageId));
        co_await failing;
        auto f = MessageSendFailure::from(MessageSendFailureReason::attachmentFailed, stagingFailed);
        if (media_.isTransferFailure(stagingFailed)) f = MessageSendFailure{f.reason, stagingFailed, nullptr};
        co_return f;
    }
    auto carried = carry(*upload, body, forwarded, *scope, *own);
    MessageSendResult result = co_await carried;
    co_return result;
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::carry(StagedUpload upload, QString body, bool forwarded,
                                                              messages::MessageScope scope, QString ownUserId) {
    const auto guard = lifetime_.guard();
    const QString id = upload.messageId;
    enum class Outcome { ok, cancelled, refused, failed };
    Outcome outcome = Outcome::ok;
    MessageSendFailureReason refusal = MessageSendFailureReason::unknown;
    std::exception_ptr error;
    try {
        auto running = guarded(guard, media_.run(upload));
        const chat::v1::Attachment done = co_await running;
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
        auto addressing = guarded(guard, addressMessage(context_, std::move(request), guard));
        co_await addressing;
        auto completing = guarded(guard, media_.complete(upload));
        co_await completing;
    } catch (const AttachmentUploadCancelled&) {
        outcome = Outcome::cancelled;
    } catch (const AddressingFailure& f) {
        outcome = Outcome::refused;
        refusal = f.reason();
    } catch (const OwnerGone&) {
        throw;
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
    case Outcome::refused: {
        auto failing = media_.failSend(id);
        co_await failing;
        co_return failure(refusal);
    }
    case Outcome::failed: {
        auto failing = guarded(guard, media_.failSend(id));
        co_await failing;
        MessageSendFailure f = MessageSendFailure::from(MessageSendFailureReason::attachmentFailed, error);
        if (media_.isTransferFailure(error)) f = MessageSendFailure{f.reason, error, nullptr};
        co_return f;
    }
    }
    co_return failure(MessageSendFailureReason::unknown);
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::retryAttachment(QString messageId) {
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto uploadTask = guarded(guard, media_.forMessage(messageId));
    const auto upload = co_await uploadTask;
    if (!upload) co_return MessageSendFailure{MessageSendFailureReason::attachmentFailed, media_.uploadGone(), nullptr};
    auto scopeTask = guarded(guard, context_.resolve(upload->conversationId));
    const auto scope = co_await scopeTask;
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    auto rowTask = guarded(guard, context_.messageById(messageId));
    const auto row = co_await rowTask;
    auto retrying = guarded(guard, media_.retrySend(messageId));
    co_await retrying;
    auto carried = carry(*upload, row ? row->content : QString(), row ? row->forwarded : false, *scope, *own);
    MessageSendResult result = co_await carried;
    co_return result;
}

QCoro::Task<bool> AttachmentMessageSender::cancelAttachment(QString messageId) {
    if (addressing_.contains(messageId)) co_return false;
    const auto guard = lifetime_.guard();
    cancelled_.insert(messageId);
    auto uploadTask = guarded(guard, media_.forMessage(messageId));
    const auto upload = co_await uploadTask;
    if (!upload) {
        cancelled_.remove(messageId);
        co_return false;
    }
    auto cancelling = guarded(guard, media_.cancel(*upload));
    co_await cancelling;
    auto withdrawing = media_.withdrawSend(messageId);
    co_await withdrawing;
    co_return true;
}

QCoro::Task<MessageSendResult> AttachmentMessageSender::forwardAttachment(QString conversationId,
                                                                          chat::v1::Attachment description,
                                                                          QString body) {
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto scopeTask = guarded(guard, context_.resolve(conversationId));
    const auto scope = co_await scopeTask;
    if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
    chat::v1::Attachment copy;
    std::exception_ptr copyFailed;
    try {
        auto copying = guarded(guard, media_.copyForForward(description));
        copy = co_await copying;
    } catch (const OwnerGone&) {
        throw;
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
        auto addressing = guarded(guard, addressMessage(context_, std::move(request), guard));
        co_await addressing;
    } catch (const AddressingFailure& refusal) {
        co_return failure(refusal.reason());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return MessageSendFailure::from(MessageSendFailureReason::unknown, error);
    co_return MessageSendSuccess{};
}

}  // namespace kavru::sync
