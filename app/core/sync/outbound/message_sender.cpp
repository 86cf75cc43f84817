#include "core/sync/outbound/message_sender.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/payload/message_payload.h"
#include "l10n/app_localizations.h"

namespace kavru::sync {

using crypto::MessagePayload;

namespace {

// A refused send, in the log: the words go back to the composer, and this
// line says why (the error's own words when there is one).
MessageSendResult notSent(MessageSendFailureReason reason, std::exception_ptr error = nullptr) {
    const QString why =
        error ? log::errorText(error) : sendFailureReasonText(reason, lookupAppLocalizations(u"en"), std::nullopt);
    log::info("Send", QStringLiteral("a message was not sent: ") + why);
    if (error) return MessageSendFailure::from(reason, std::move(error));
    return failure(reason);
}

}  // namespace

QCoro::Task<MessageSendResult> MessageSender::send(QString scopeId, QString text,
                                                   std::optional<storage::Message> replyTo, bool forwarded) {
    // A sender destroyed during a wait ends the send there (OwnerGone).
    const auto guard = lifetime_.guard();
    try {
        auto ownTask = guarded(guard, context_.ownUserId());
        const auto own = co_await ownTask;
        if (!own || own->isEmpty()) co_return notSent(MessageSendFailureReason::notSignedIn);
        auto scopeTask = guarded(guard, context_.resolve(scopeId));
        const auto scope = co_await scopeTask;
        if (!scope) co_return notSent(MessageSendFailureReason::conversationNotFound);
        const bool secret = scope->kind == messages::MessageScopeKind::secret;

        std::optional<messages::MessageReply> reply;
        if (replyTo) {
            auto answeredTask = guarded(guard, context_.messageById(replyTo->id));
            auto answered = co_await answeredTask;
            const storage::Message row = answered ? std::move(*answered) : *replyTo;
            if (!row.deletedBy) {
                auto deviceTask = guarded(guard, context_.ownDeviceId());
                const auto ownDevice = co_await deviceTask;
                reply = messages::MessageReply::to(row, secret, ownDevice, own);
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
            auto deviceTask = guarded(guard, context_.ownDeviceId());
            const auto ownDevice = co_await deviceTask;
            request.reply = reply->storedOn(own, ownDevice);
        }
        auto addressing = guarded(guard, addressMessage(context_, std::move(request), guard));
        co_await addressing;
    } catch (const AddressingFailure& refusal) {
        co_return notSent(refusal.reason());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return notSent(MessageSendFailureReason::unknown, std::current_exception());
    }
    co_return MessageSendSuccess{};
}

QCoro::Task<void> addressMessage(SendContext& context, OutboxSendRequest request, LifetimeGuard owner) {
    const Bytes unstamped = request.payload;
    if (request.scope.kind != messages::MessageScopeKind::direct) {
        auto choosing = guarded(owner, chooseTargets(context, request.scope, unstamped.size()));
        request.targets = co_await choosing;
        auto enqueueing = guarded(owner, context.enqueue(std::move(request)));
        co_await enqueueing;
        co_return;
    }
    request.addressedTo = request.scope.memberIds;
    request.payload = MessagePayload::inConversation(unstamped, request.scope.id.toStdString());
    // One more try after a device of the peer vanished between listing and sealing.
    for (int attempt = 1;; ++attempt) {
        std::optional<QString> gone;
        try {
            auto choosing = guarded(owner, chooseTargets(context, request.scope, unstamped.size()));
            request.targets = co_await choosing;
            auto enqueueing = guarded(owner, context.enqueue(request));
            co_await enqueueing;
            co_return;
        } catch (const DeviceGone& e) {
            if (attempt >= 2) throw;
            gone = e.userId();
        }
        context.invalidateDeviceCacheForUser(*gone);
    }
}

}  // namespace kavru::sync
