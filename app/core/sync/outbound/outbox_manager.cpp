/*
 * Every send, whether new, retried, flushed or sealed again, goes through sendRow, which writes
 * the row to the socket and then marks it sent, keeps it stored until its acknowledgements arrive,
 * or counts a failed write and arms a timer. Answers from the service enter through handleEvent
 * and find the send again by id in lastSends_ or in the store, because a direct or group row is
 * deleted once it is marked sent. The refusal and mismatch handlers first wait for a write of the
 * same id still in progress, so that they see its bookkeeping finished. OwnerGone is passed on
 * without touching a member.
 */
#include "core/sync/outbound/outbox_manager.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/json/present.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/messages/message_status.h"
#include "core/sync/outbound/outbox_policy.h"

namespace kavru::sync {

OutboxManager::OutboxManager(OutboxStore& store, OutboxSocket& socket, OutboxKeys& keys, Clock& clock)
    : store_(store), socket_(socket), keys_(keys), clock_(clock) {}

OutboxManager::~OutboxManager() {
    dispose();
}

// A second call does not subscribe twice. The listener hears only changes to connected, so a
// socket that is already up needs the flush at the end.
QCoro::Task<> OutboxManager::start() {
    if (!connectedSub_.active()) {
        connectedSub_ = socket_.onConnected([this] {
            // A new connection: what the last one carried may not have been stored.
            for (auto& row : writtenOnConnection_) unconfirmed_.push_back(std::move(row));
            writtenOnConnection_.clear();
            while (unconfirmed_.size() > kOutboxLastSendsKept) unconfirmed_.pop_front();
            // If a flush is already running, this one returns at once, and the running one picks
            // up the rows just moved in its last step.
            spawn(flush(), "outbox flush");
        });
    }
    if (!eventSub_.active()) {
        eventSub_ = socket_.onAnswer([this](const AnswerEvent& e) { spawn(handleEvent(e), "outbox answer"); });
    }
    if (socket_.connected()) spawn(flush(), "outbox flush");
    co_return;
}

QCoro::Task<> OutboxManager::stop() {
    dispose();
    co_return;
}

// Only memory is cleared. Stored rows stay and go out with the flush of a later start. Entries in
// inFlight_ and reAddressChains_ are left to the coroutines that made them.
void OutboxManager::dispose() {
    connectedSub_.cancel();
    eventSub_.cancel();
    timers_.clear();
    lastSends_.clear();
    writtenOnConnection_.clear();
    unconfirmed_.clear();
    pendingAcks_.clear();
    held_.clear();
}

std::optional<int> OutboxManager::pendingAcks(const QString& id) const {
    const auto it = pendingAcks_.find(id);
    if (it == pendingAcks_.end()) return std::nullopt;
    return it->second;
}

QCoro::Task<void> OutboxManager::flush() {
    if (flushing_) co_return;
    flushing_ = true;
    const auto guard = lifetime_.guard();
    try {
        // Repeats of the ended connection go out before the stored rows.
        co_await guarded(guard, resendUnconfirmed());
        const auto rows = co_await guarded(guard, store_.pending());
        // The list is a snapshot. If the socket drops midway, sendRow returns without writing and
        // the remaining rows wait for the next connection.
        for (const auto& row : rows) co_await guarded(guard, sendRow(row));
        // Those of a connection that began while this flush ran.
        co_await guarded(guard, resendUnconfirmed());
    } catch (const OwnerGone&) {
        // flushing_ is left alone here because it is a member of the owner that is gone.
        throw;
    } catch (...) {
        // Without this reset, one failed store read would block every later flush.
        flushing_ = false;
        throw;
    }
    flushing_ = false;
}

// The row is read at the moment of sending, so a retry for a row removed in the meantime does
// nothing.
QCoro::Task<void> OutboxManager::trySendById(QString id) {
    const auto guard = lifetime_.guard();
    std::optional<OutboxRow> row;
    row = co_await guarded(guard, store_.row(id));
    if (!row) co_return;
    co_await sendRow(*row);
}

QCoro::Task<void> OutboxManager::trySend(OutboxRow row) {
    auto send = sendRow(std::move(row));
    co_await std::move(send);
}

QCoro::Task<void> OutboxManager::trySend(OutboxRow row, StoredWire wire) {
    auto send = sendRow(std::move(row), std::move(wire));
    co_await std::move(send);
}

QCoro::Task<void> OutboxManager::sendRow(OutboxRow row, std::optional<StoredWire> written) {
    const auto guard = lifetime_.guard();
    // This send replaces an armed retry. With the socket down no failure is counted either: the
    // row stays stored and the next connection's flush takes it.
    timers_.erase(row.id);
    if (!socket_.connected()) co_return;
    std::optional<StoredWire> decoded = std::move(written);
    if (!decoded) {
        try {
            decoded = decodeStoredWire(row.wire);
        } catch (const OutboxWireError&) {}
    }
    // Bytes that do not decode would fail the same way on each flush, so the message is failed and
    // its row dropped.
    if (!decoded) {
        co_await store_.setStatus(row.id, messages::MessageStatus::failed);
        co_await store_.remove(row.id);
        co_return;
    }
    const StoredWire wire = std::move(*decoded);
    Completer<void> done;
    // The number tells overlapping sends of one id apart: if send 7 has replaced the entry of send
    // 6, the end of 6 leaves the entry of 7 in place.
    const uint64_t seq = ++flightSeq_;
    inFlight_[row.id] = {seq, done};
    const auto endFlight = [&] {
        const auto it = inFlight_.find(row.id);
        // Only this send's registration ends here.
        if (it != inFlight_.end() && it->second.first == seq) inFlight_.erase(it);
        // Completed even when a newer send owns the entry, since waiters may hold a copy of this
        // completer.
        done.complete();
    };
    // C++ forbids co_await inside a catch handler, so the failure is only noted there and handled
    // further down.
    bool writeFailed = false;
    try {
        if (const auto* direct = std::get_if<DirectWire>(&wire)) {
            socket_.sendDirect(row.conversationId, row.id, direct->recipients);
        } else {
            const auto& sk = std::get<SenderKeyWire>(wire);
            const auto frames = framesOf(row.id, row.conversationId, sk);
            // Set before the first frame leaves, so that an acknowledgement finds it. A repeat
            // starts again from the full count, because all frames go out again.
            if (sk.secret) pendingAcks_[row.id] = static_cast<int>(frames.size());
            for (const auto& frame : frames) socket_.sendFrame(frame);
        }
    } catch (const std::exception&) {
        log::warning(
            "Outbox",
            QStringLiteral("%1 could not be written: %2").arg(row.id, log::errorText(std::current_exception())));
        writeFailed = true;
    }
    try {
        // A secret send is not noted for repeating on the next connection: its row is still
        // stored, so the flush sends it anyway.
        if (writeFailed) {
            co_await guarded(guard, handleSendFailure(row));
        } else if (const auto* sk = std::get_if<SenderKeyWire>(&wire); sk && sk->secret) {
            // Sent only when the service acknowledges every frame.
            rememberLast(row);
        } else {
            try {
                co_await guarded(guard, store_.markSent(row.id));
            } catch (const OwnerGone&) {
                throw;
            } catch (const std::exception&) {
                // The message is already written, so this is no failed write and no retry is
                // armed. If the row is still stored, the next flush sends it again under the same
                // id.
                log::warning("Outbox", QStringLiteral("%1 went out, but its sent mark was not written: %2")
                                           .arg(row.id, log::errorText(std::current_exception())));
            }
            // Frees the place this id took among the held sends.
            held_.remove(row.id);
            rememberLast(row);
            noteWritten(row);
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // Ends the flight on errors too; otherwise waitInFlight would never return for this id.
        endFlight();
        throw;
    }
    endFlight();
}

// row is a copy from before markFailed, so its retryCount is the number of earlier failures, as
// afterWriteFailure expects. With 0 the next try comes after 1000 ms, with 3 after 8000 ms, and
// with 31 the send is given up, being the 32nd failure.
QCoro::Task<void> OutboxManager::handleSendFailure(OutboxRow row) {
    const auto guard = lifetime_.guard();
    co_await guarded(guard, store_.markFailed(row.id));
    const auto step = afterWriteFailure(row.retryCount);
    if (!step.giveUp) {
        scheduleResend(row.id, step.retryInMs);
        co_return;
    }
    co_await store_.setStatus(row.id, messages::MessageStatus::failed);
    co_await store_.remove(row.id);
    co_await keys_.mustRenew(row.conversationId);
}

// There is one timer per id; a new one takes the place of the old.
void OutboxManager::scheduleResend(const QString& id, int64_t delayMs) {
    timers_[id] = clock_.singleShot(delayMs, [this, id] {
        // The handle is dropped here; the timer has fired.
        auto handle = timers_.extract(id);
        // The extracted handle lives until the callback ends, so it is not destroyed before the
        // captured id is read.
        spawn(trySendById(id), "outbox retry");
    });
}

// takeLast keeps one entry per id, but it also erases the id from writtenOnConnection_.
// noteWritten must therefore come after this call, or its note is lost. row must not refer to an
// element of these lists, as it is read again after the erase.
void OutboxManager::rememberLast(const OutboxRow& row) {
    takeLast(row.id);
    // The oldest send beyond the limit falls out, and a later answer to it no longer finds its row
    // here.
    lastSends_.push_back(row);
    while (lastSends_.size() > kOutboxLastSendsKept) lastSends_.pop_front();
}

void OutboxManager::noteWritten(const OutboxRow& row) {
    writtenOnConnection_.push_back(row);
    while (writtenOnConnection_.size() > kOutboxLastSendsKept) writtenOnConnection_.pop_front();
}

QCoro::Task<void> OutboxManager::resendUnconfirmed() {
    const auto guard = lifetime_.guard();
    while (!unconfirmed_.empty() && socket_.connected()) {
        // Copied and popped before the first suspension, because takeLast may change the list
        // meanwhile. If the connection drops, the entries not yet reached stay for the next one.
        const OutboxRow row = unconfirmed_.front();
        unconfirmed_.pop_front();
        bool change = false;
        try {
            change = isChangeWire(decodeStoredWire(row.wire));
        } catch (const OutboxWireError&) {
            continue;
        }
        // Only what still stands at sent: a delivered message reached the
        // service, a failed one is not sent again, one that left the thread
        // (handed back to the composer) is gone, and a row back in the
        // outbox goes out with it. Change notes have no row of their own.
        const auto stored = co_await guarded(guard, store_.message(row.id));
        if (stored ? stored->status != messages::MessageStatus::sent : !change) continue;
        const auto queued = co_await guarded(guard, store_.row(row.id));
        if (queued) continue;
        // The repeat passes through sendRow like any send, so it is noted on the new connection in
        // its turn.
        co_await guarded(guard, sendRow(row));
    }
}

// Clears the id from all three lists but returns only what lastSends_ held. A second answer to the
// same send thus gets nullopt, which is how hold recognises a duplicate.
std::optional<OutboxRow> OutboxManager::takeLast(const QString& id) {
    // A send the outbox acts on again is no longer one to repeat as written.
    const auto sameId = [&id](const OutboxRow& row) { return row.id == id; };
    std::erase_if(writtenOnConnection_, sameId);
    std::erase_if(unconfirmed_, sameId);
    for (auto it = lastSends_.begin(); it != lastSends_.end(); ++it) {
        if (it->id == id) {
            OutboxRow row = *it;
            lastSends_.erase(it);
            return row;
        }
    }
    return std::nullopt;
}

// An answer can arrive while markSent is still running, before the row is in lastSends_. The
// completer is copied because the map entry is erased when the flight ends. A send that starts
// later is not waited for.
QCoro::Task<void> OutboxManager::waitInFlight(QString id) {
    const auto it = inFlight_.find(id);
    if (it == inFlight_.end()) co_return;
    Completer<void> waiting = it->second.second;
    co_await waiting.future();
}

// The outbox row goes first, so that a flush in between does not find a row whose message is gone.
QCoro::Task<void> OutboxManager::withdrawAttachmentSend(QString id) {
    co_await store_.remove(id);
    co_await store_.deleteMessage(id);
}

QCoro::Task<void> OutboxManager::failAttachmentSend(QString id) {
    co_await store_.remove(id);
    co_await store_.setStatus(id, messages::MessageStatus::failed);
}

// Only the status changes; nothing is stored in the outbox or sent from here.
QCoro::Task<void> OutboxManager::retryAttachmentSend(QString id) {
    co_await store_.setStatus(id, messages::MessageStatus::sending);
}

// ------------------------------------------------------------------ answers

QCoro::Task<void> OutboxManager::handleEvent(AnswerEvent event) {
    if (!event.hasPayload()) co_return;
    // The event is a by-value parameter, so this reference stays valid across the suspensions
    // below.
    const Json& payload = event.payload;
    if (event.kind == AnswerFrame::secretAck) {
        const QString id = ifPresent<QString>(payload, "client_msg_id").value_or(QString());
        const auto it = pendingAcks_.find(id);
        // With three frames the count goes 3, 2, 1, and the third acknowledgement finishes the
        // send. An id without a count goes on to finishSecret too, which ignores it unless a
        // secret row is stored.
        if (it != pendingAcks_.end() && it->second > 1) {
            --it->second;
            co_return;
        }
        co_await finishSecret(id, messages::MessageStatus::sent);
    } else if (event.kind == AnswerFrame::sendMismatch) {
        const auto id = ifPresent<QString>(payload, "client_msg_id");
        if (!id || id->isEmpty()) co_return;
        // Re-addresses of one id run one after another in arrival order.
        auto previous = reAddressChains_.count(*id) ? reAddressChains_[*id] : nullptr;
        // The new tail is registered before the first suspension, so a third mismatch waits for
        // the second and not for the first.
        auto mine = std::make_shared<Completer<void>>();
        reAddressChains_[*id] = mine;
        const auto guard = lifetime_.guard();
        if (previous) co_await guarded(guard, previous->future());
        try {
            co_await guarded(guard, reAddress(payload));
        } catch (const OwnerGone&) {
            throw;
        } catch (const std::exception&) {
            log::warning("Outbox",
                         QStringLiteral("re-addressing failed: %1").arg(log::errorText(std::current_exception())));
        }
        // Completed after a failed attempt too, or the next in the chain would wait forever.
        mine->complete();
        const auto it = reAddressChains_.find(*id);
        // Only the last in the chain removes the entry; a later arrival may already have replaced
        // it.
        if (it != reAddressChains_.end() && it->second == mine) reAddressChains_.erase(it);
    } else if (event.kind == AnswerFrame::refused) {
        const auto envelope = RelayErrorEnvelope::fromJson(payload);
        switch (refusalHandlingOf(envelope)) {
        case RefusalHandling::hold:
            co_await hold(*envelope.sendHoldRefusal());
            break;
        case RefusalHandling::failForPeer:
            co_await failForPeer(envelope.clientMessageId.value_or(QString()));
            break;
        case RefusalHandling::failRefusedSend:
            co_await failRefused(envelope.clientMessageId.value_or(QString()));
            break;
        }
    }
}

// Acts only on a stored secret row. A repeated acknowledgement finds the row gone and changes
// nothing.
QCoro::Task<void> OutboxManager::finishSecret(QString id, int64_t status) {
    if (id.isEmpty()) co_return;
    const auto guard = lifetime_.guard();
    const auto row = co_await guarded(guard, store_.row(id));
    if (!row) co_return;
    StoredWire wire;
    try {
        wire = decodeStoredWire(row->wire);
    } catch (const OutboxWireError&) {
        co_return;
    }
    const auto* sk = std::get_if<SenderKeyWire>(&wire);
    if (!sk || !sk->secret) co_return;
    pendingAcks_.erase(id);
    timers_.erase(id);
    held_.remove(id);
    takeLast(id);
    co_await store_.remove(id);
    co_await store_.setStatus(id, status);
    if (status == messages::MessageStatus::failed) co_await keys_.mustRenew(row->conversationId);
}

QCoro::Task<void> OutboxManager::failRefused(QString id) {
    if (id.isEmpty()) co_return;
    const auto guard = lifetime_.guard();
    co_await guarded(guard, waitInFlight(id));
    // A group row was deleted when it was marked sent, so its kind and scope can only be read from
    // lastSends_.
    for (const auto& last : lastSends_) {
        if (last.id != id) continue;
        StoredWire wire;
        try {
            wire = decodeStoredWire(last.wire);
        } catch (const OutboxWireError&) {
            break;
        }
        const auto* sk = std::get_if<SenderKeyWire>(&wire);
        if (sk && !sk->secret) {
            // Copied first, because takeLast erases the element that last refers to. For the same
            // reason the loop is left right afterwards.
            const QString scope = last.conversationId;
            takeLast(id);
            co_await store_.setStatus(id, messages::MessageStatus::failed);
            co_await keys_.mustRenew(scope);
            co_return;
        }
        break;
    }
    // A direct message already marked sent stays as it is.
    co_await finishSecret(id, messages::MessageStatus::failed);
}

// Unlike failRefused, this also fails a direct message already marked sent.
QCoro::Task<void> OutboxManager::failForPeer(QString id) {
    if (id.isEmpty()) co_return;
    const auto guard = lifetime_.guard();
    co_await guarded(guard, waitInFlight(id));
    takeLast(id);
    timers_.erase(id);
    held_.remove(id);
    pendingAcks_.erase(id);
    co_await store_.remove(id);
    // A change note has no message row, so there may be no status to set.
    if (co_await store_.message(id)) co_await store_.setStatus(id, messages::MessageStatus::failed);
}

QCoro::Task<void> OutboxManager::hold(SendHoldRefusal refusal) {
    const QString id = refusal.clientMessageId;
    const auto guard = lifetime_.guard();
    co_await guarded(guard, waitInFlight(id));
    // A row found here means the id was written since its last hold. A second refusal of the same
    // write finds none and, with the id held, is ignored.
    const auto row = takeLast(id);
    bool change = false;
    if (row) {
        try {
            change = isChangeWire(decodeStoredWire(row->wire));
        } catch (const OutboxWireError&) {}
    }
    // With 19 sends held, a known row becomes the 20th; with 20 held it goes back to the composer,
    // unless it is a change note.
    switch (decideHold(row.has_value(), held_.contains(id), static_cast<size_t>(held_.size()), change)) {
    case HoldDecision::ignore:
        co_return;
    case HoldDecision::hold: {
        held_.insert(id);
        OutboxRow stored = *row;
        const auto existing = co_await guarded(guard, store_.row(id));
        // A direct or group row was deleted when marked sent and counts as newly queued, while a
        // secret row is still stored and keeps its counters.
        if (!existing) {
            stored.retryCount = 0;
            stored.queuedAtMs = clock_.nowMs();
        }
        // The row must be stored before the timer is armed, as the retry reads it back by id.
        co_await store_.put(stored);
        co_await guarded(guard, store_.setStatus(id, messages::MessageStatus::sending));
        scheduleResend(id, refusal.waitMs);
        co_return;
    }
    case HoldDecision::returnToComposer:
        co_await returnToComposer(id, refusal.reason);
        co_return;
    }
}

QCoro::Task<void> OutboxManager::returnToComposer(QString id, SendHoldReason reason) {
    const auto guard = lifetime_.guard();
    const auto message = co_await guarded(guard, store_.message(id));
    // Without a message row there is no text to hand back.
    if (!message) co_return;
    co_await guarded(guard, keys_.mustRenew(message->conversationId));
    if (returnActionFor(message->attachment.has_value()) == ReturnAction::failAttachment) {
        co_await store_.remove(id);
        co_await store_.setStatus(id, messages::MessageStatus::failed);
        co_return;
    }
    timers_.erase(id);
    held_.remove(id);
    co_await store_.remove(id);
    co_await guarded(guard, store_.deleteMessage(id));
    // Announced after the deletion, from the copy read above, so listeners find the message
    // already gone from the thread.
    returned_.add(ReturnedSend{message->conversationId, message->content, reason, message->replyTo, id});
}

QCoro::Task<void> OutboxManager::reAddress(Json payload) {
    const QString id = ifPresent<QString>(payload, "client_msg_id").value_or(QString());
    const auto guard = lifetime_.guard();
    co_await guarded(guard, waitInFlight(id));
    auto row = takeLast(id);
    // Secret rows and sends that have fallen out of lastSends_ can still be in the store.
    if (!row) row = co_await guarded(guard, store_.row(id));
    if (!row) {
        // With no row left, a payload naming a channel changes nothing; for others the message is
        // failed.
        if (ifPresent<QString>(payload, "channel_id")) co_return;
        co_await store_.setStatus(id, messages::MessageStatus::failed);
        if (const auto message = co_await store_.message(id)) co_await keys_.mustRenew(message->conversationId);
        co_return;
    }
    StoredWire wire;
    try {
        wire = decodeStoredWire(row->wire);
    } catch (const OutboxWireError&) {
        co_return;
    }
    const auto users = payload.find("users");
    if (users != payload.end() && users->is_array()) {
        for (const Json& user : *users) {
            if (!user.is_object()) continue;
            // Done before sealing, so that the new seal does not start from the device list the
            // service has just rejected.
            if (const auto uid = ifPresent<QString>(user, "user_id")) keys_.forgetDevicesOf(*uid);
        }
    }
    const bool senderKey = std::holds_alternative<SenderKeyWire>(wire);
    bool failed = false;
    try {
        co_await guarded(guard, keys_.reAddress(*row, wire, payload));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        log::warning(
            "Outbox",
            QStringLiteral("%1 could not be sealed again: %2").arg(id, log::errorText(std::current_exception())));
        failed = true;
    }
    if (failed) {
        co_await store_.remove(id);
        co_await store_.setStatus(id, messages::MessageStatus::failed);
        if (senderKey) co_await keys_.mustRenew(row->conversationId);
        co_return;
    }
    // Sent by id, because the local row still carries the old wire form while the store holds the
    // newly sealed one.
    co_await trySendById(id);
}

}  // namespace kavru::sync
