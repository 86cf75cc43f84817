#include "core/sync/outbound/message_sender.h"

#include "core/crypto/payload/message_payload.h"

namespace kavru::sync {

using crypto::MessagePayload;

QCoro::Task<MessageSendResult> MessageSender::send(QString scopeId, QString text,
                                                   std::optional<storage::Message> replyTo, bool forwarded) {
    try {
        const auto own = co_await context_.ownUserId();
        if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
        const auto scope = co_await context_.resolve(scopeId);
        if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
        const bool secret = scope->kind == MessageScopeKind::secret;

        std::optional<MessageReply> reply;
        if (replyTo) {
            auto answered = co_await context_.messageById(replyTo->id);
            const storage::Message row = answered ? std::move(*answered) : *replyTo;
            if (!row.deletedBy) {
                const auto ownDevice = co_await context_.ownDeviceId();
                reply = MessageReply::to(row, secret, ownDevice, own);
            }
        }
        chat::v1::Reply wireReply;
        if (reply) wireReply = reply->toProto();
        OutboxSendRequest request;
        request.payload = MessagePayload::encodeText(text.toStdString(), forwarded, reply ? &wireReply : nullptr);
        request.messageId = context_.newId();
        request.scope = *scope;
        request.ownUserId = *own;
        request.body = text;
        request.forwarded = forwarded;
        if (reply) {
            const auto ownDevice = co_await context_.ownDeviceId();
            request.reply = reply->storedOn(own, ownDevice);
        }
        auto addressing = addressMessage(context_, std::move(request));
        co_await std::move(addressing);
    } catch (const AddressingFailure& refusal) {
        co_return failure(refusal.reason());
    } catch (...) {
        co_return MessageSendFailure::from(MessageSendFailureReason::unknown, std::current_exception());
    }
    co_return MessageSendSuccess{};
}

QCoro::Task<void> addressMessage(SendContext& context, OutboxSendRequest request) {
    const Bytes unstamped = request.payload;
    if (request.scope.kind != MessageScopeKind::direct) {
        request.targets = co_await chooseTargets(context, request.scope, unstamped.size());
        co_await context.enqueue(std::move(request));
        co_return;
    }
    request.addressedTo = request.scope.memberIds;
    request.payload = MessagePayload::inConversation(unstamped, request.scope.id.toStdString());
    // One more try after a device of the peer vanished between listing and sealing.
    for (int attempt = 1;; ++attempt) {
        std::optional<QString> gone;
        try {
            request.targets = co_await chooseTargets(context, request.scope, unstamped.size());
            co_await context.enqueue(request);
            co_return;
        } catch (const DeviceGone& e) {
            if (attempt >= 2) throw;
            gone = e.userId();
        }
        context.invalidateDeviceCacheForUser(*gone);
    }
}

}  // namespace kavru::sync
