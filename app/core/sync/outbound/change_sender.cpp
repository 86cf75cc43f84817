#include "core/sync/outbound/change_sender.h"

#include "base/async/guarded.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/crypto/payload/message_payload.h"
#include "core/storage/queries.h"
#include "core/sync/outbound/outbox_policy.h"

#include <memory>

namespace kavru::sync {

using crypto::MessagePayload;

bool applyOwnChange(storage::Conn& c, messages::ChangeNotes& changes, const messages::ChangeNote& note,
                    const QString& rowId, int64_t changeTimeMs, const QString& ownUserId,
                    messages::DeletedFiles& deleted) {
    const auto row = storage::q::messageById(c, rowId);
    if (!row) return false;
    std::optional<int64_t> earlier;
    if (std::holds_alternative<messages::EditNote>(note) && row->editedAt) earlier = storage::toEpochMs(*row->editedAt);
    if (const auto* react = std::get_if<messages::ReactNote>(&note)) {
        earlier = messages::ChangeNotes::reactionStamp(c, rowId, ownUserId, react->emoji);
    }
    return changes.applyOwn(c, note, *row, ownChangeTimeMs(changeTimeMs, earlier), ownUserId, deleted);
}

QCoro::Task<MessageSendResult> MessageChangeSender::sendReaction(storage::Message row, QString emoji, bool on) {
    // A sender destroyed during a wait ends the change there (OwnerGone).
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto storedTask = guarded(guard, context_.messageById(row.id));
    if (auto stored = co_await storedTask) row = std::move(*stored);
    const bool gate = on ? messages::reactable(row) : messages::carriesReactions(row);
    if (!gate || !messages::ReactNote::takes(emoji)) co_return failure(MessageSendFailureReason::notChangeable);
    if (on) {
        auto roomTask = guarded(guard, context_.hasRoomFor(row.id, emoji));
        if (!co_await roomTask) co_return failure(MessageSendFailureReason::notChangeable);
    }
    auto sending = send(std::move(row), *own, Kind::react, emoji, on);
    co_return co_await sending;
}

QCoro::Task<MessageSendResult> MessageChangeSender::sendEdit(storage::Message row, QString newText) {
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto storedTask = guarded(guard, context_.messageById(row.id));
    if (auto stored = co_await storedTask) row = std::move(*stored);
    if (!messages::editable(row, own) || !messages::takesWords(row, newText))
        co_return failure(MessageSendFailureReason::notChangeable);
    auto sending = send(std::move(row), *own, Kind::edit, newText, true);
    co_return co_await sending;
}

QCoro::Task<MessageSendResult> MessageChangeSender::sendDelete(storage::Message row) {
    const auto guard = lifetime_.guard();
    auto ownTask = guarded(guard, context_.ownUserId());
    const auto own = co_await ownTask;
    if (!own || own->isEmpty()) co_return failure(MessageSendFailureReason::notSignedIn);
    auto storedTask = guarded(guard, context_.messageById(row.id));
    if (auto stored = co_await storedTask) row = std::move(*stored);
    auto moderatesTask = guarded(guard, context_.moderates(row.conversationId, *own));
    const bool moderates = co_await moderatesTask;
    if (!messages::deletable(row, moderates, own)) co_return failure(MessageSendFailureReason::notChangeable);
    auto sending = send(std::move(row), *own, Kind::remove, QString(), true);
    co_return co_await sending;
}

QCoro::Task<MessageSendResult> MessageChangeSender::send(storage::Message row, QString own, Kind kind, QString text,
                                                         bool on) {
    const auto guard = lifetime_.guard();
    // Filled on the database worker by the apply step, read here after the
    // queuing finished (shared: the step may outlive this coroutine).
    const auto deleted = std::make_shared<messages::DeletedFiles>();
    try {
        auto scopeTask = guarded(guard, context_.resolve(row.conversationId));
        const auto scope = co_await scopeTask;
        if (!scope) co_return failure(MessageSendFailureReason::conversationNotFound);
        const bool secret = scope->kind == messages::MessageScopeKind::secret;
        auto deviceTask = guarded(guard, context_.ownDeviceId());
        const auto ownDevice = co_await deviceTask;
        const auto target = messages::MessageTarget::ofRowId(row.id, secret, ownDevice, own);
        if (!target) co_return failure(MessageSendFailureReason::notChangeable);
        messages::ChangeNote note = kind == Kind::react  ? messages::ChangeNote(messages::ReactNote{*target, text, on})
                                    : kind == Kind::edit ? messages::ChangeNote(messages::EditNote{*target, text})
                                                         : messages::ChangeNote(messages::DeleteNote{*target});
        const Bytes payload = MessagePayload::encode(messages::contentOf(note));
        ChangeQueueRequest request;
        request.changeId = context_.newId();
        request.scope = *scope;
        if (scope->kind == messages::MessageScopeKind::direct) {
            request.addressedTo = scope->memberIds;
            request.payload = MessagePayload::inConversation(payload, scope->id.toStdString());
        } else {
            request.payload = payload;
        }
        const QString rowId = row.id;
        ChangeSendContext& context = context_;
        request.apply = [&context, note, rowId, own, deleted](storage::Conn& c, int64_t changeTimeMs) {
            context.applyOwn(c, note, rowId, changeTimeMs, own, *deleted);
        };
        // A direct change is tried once more after a device of the peer
        // vanished between listing and sealing (nothing was kept then).
        for (int attempt = 1;; ++attempt) {
            std::optional<QString> gone;
            try {
                auto choosing = guarded(guard, context_.chooseTargets(*scope, payload.size()));
                request.targets = co_await choosing;
                auto queueing = guarded(guard, context_.queueChange(request));
                co_await queueing;
                break;
            } catch (const DeviceGone& e) {
                if (attempt >= 2 || scope->kind != messages::MessageScopeKind::direct) throw;
                gone = e.userId();
            }
            *deleted = messages::DeletedFiles{};
            context_.invalidateDeviceCacheForUser(*gone);
        }
    } catch (const AddressingFailure& refusal) {
        co_return failure(refusal.reason());
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        co_return MessageSendFailure::from(MessageSendFailureReason::unknown, std::current_exception());
    }
    // Applied and queued: from here on the change is the outbox's to deliver.
    try {
        auto removal = context_.removeFilesOfDeleted(std::move(*deleted));
        co_await removal;
    } catch (...) {
        log::warning(
            "Changes",
            QStringLiteral("files of a deleted message not removed: %1").arg(log::errorText(std::current_exception())));
    }
    co_return MessageSendSuccess{};
}

}  // namespace kavru::sync
