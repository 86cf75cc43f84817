/*
 * Runs one conversation as an event loop: commands, database snapshots and outside signals arrive
 * as events, and the handlers answer by emitting a new ChatReady state. The message window
 * supplies rows and reactions through two subscriptions, which are restarted whenever the window
 * moves. Sends, edits and retries go to the send port, and their failures come back as part of the
 * state. Read receipts follow a separate path, where new rows, window focus or the chat coming on
 * screen lead to one reconcile step. Handlers can overlap at each co_await, so they check the
 * lifetime guard before touching members again and use flags to keep out a second run.
 */
#include "features/chat/chat_bloc.h"

#include "core/storage/queries.h"

#include <algorithm>
#include <iterator>

namespace kavru::chat {

using storage::Message;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
using sync::MessageSendResult;

namespace {
// The pointer refers into the given result, so the result must stay alive while it is used. Null
// means the send did not end in a failure.
const MessageSendFailure* failureOf(const MessageSendResult& result) {
    return std::get_if<MessageSendFailure>(&result);
}
}  // namespace

// The window is built from the conversationId_ member because the parameter has already been moved
// from; this needs conversationId_ to be declared before window_ in the class. Events run
// concurrently, so a slow send does not hold back snapshots or other commands.
ChatBloc::ChatBloc(Collaborators with, QString conversationId)
    : Bloc(ChatInitial{}, BlocEvents::concurrent),
      w_(with),
      conversationId_(std::move(conversationId)),
      window_(with.db, conversationId_) {
    on<LoadMessages>([this](const LoadMessages&) { return load(); });
    on<SendMessage>([this](const SendMessage& e) -> QCoro::Task<> {
        auto sending = sendText(e.text, e.replyTo, e.done);
        co_await std::move(sending);
    });
    on<EditMessage>([this](const EditMessage& e) { return edit(e); });
    // The result is held in the coroutine, so the guard can be checked before any member is used.
    // Success emits nothing here.
    on<DeleteMessage>([this](const DeleteMessage& e) -> QCoro::Task<> {
        auto guard = lifetime_.guard();
        auto deleting = w_.sends.sendDelete(e.row);
        const auto result = co_await std::move(deleting);
        if (!guard.alive()) co_return;
        if (const auto* failure = failureOf(result)) emitFailure(*failure);
    });
    on<ReactToMessage>([this](const ReactToMessage& e) -> QCoro::Task<> {
        auto guard = lifetime_.guard();
        auto reacting = w_.sends.sendReaction(e.row, e.emoji, e.on);
        const auto result = co_await std::move(reacting);
        if (!guard.alive()) co_return;
        if (const auto* failure = failureOf(result)) emitFailure(*failure);
    });
    // A cancelled upload ends as a failure result too, but it is the user's own choice and is not
    // shown as an error. RetryAttachment follows the same rule.
    on<SendAttachment>([this](const SendAttachment& e) -> QCoro::Task<> {
        auto guard = lifetime_.guard();
        auto sending = w_.sends.sendAttachment(conversationId_, e.caption.trimmed(), e.fileName, e.content);
        const auto result = co_await std::move(sending);
        if (!guard.alive()) co_return;
        const auto* failure = failureOf(result);
        if (failure && failure->reason != MessageSendFailureReason::cancelled) emitFailure(*failure);
    });
    on<RetryMessage>([this](const RetryMessage& e) { return retry(e.messageId); });
    on<RetryAttachment>([this](const RetryAttachment& e) -> QCoro::Task<> {
        auto guard = lifetime_.guard();
        auto retrying = w_.sends.retryAttachment(e.messageId);
        const auto result = co_await std::move(retrying);
        if (!guard.alive()) co_return;
        const auto* failure = failureOf(result);
        if (failure && failure->reason != MessageSendFailureReason::cancelled) emitFailure(*failure);
    });
    // The answer is dropped and no member is touched after the wait, so no guard is needed.
    on<CancelAttachment>([this](const CancelAttachment& e) -> QCoro::Task<> {
        auto cancelling = w_.sends.cancelAttachment(e.messageId);
        co_await std::move(cancelling);
    });
    on<RevealMessage>([this](const RevealMessage& e) { return reveal(e.messageId); });
    on<ViewThreadAt>([this](const ViewThreadAt& e) { return viewAt(e); });
    // The watch is restarted only when the window reports a move; otherwise the present
    // subscriptions stay as they are.
    on<ShowNewest>([this](const ShowNewest&) {
        if (window_.toNewest()) watchWindow();
    });
    on<MessagesSnapshot>([this](const MessagesSnapshot& e) { onMessages(e.rows); });
    on<ReactionsSnapshot>([this](const ReactionsSnapshot& e) { onReactions(e.reactions); });
    on<ReadReceiptsToggled>([this](const ReadReceiptsToggled& e) {
        const auto* shown = ready();
        if (!shown) return;
        ChatReady next = freshReady();
        next.readReceipts = e.enabled;
        // freshReady() leaves the failure out, so it is carried over here; otherwise toggling
        // receipts would wipe an error still on display.
        next.failure = shown->failure;
        emitReady(std::move(next));
    });
    on<ReconcileRead>([this](const ReconcileRead&) { return reconcileRead(); });
    on<MessageWithdrawn>([this](const MessageWithdrawn& e) { withdraw(e.messageId); });

    receiptsWatch_ = w_.receipts.changes().listen([this](bool enabled) { add(ReadReceiptsToggled{enabled}); });
    windowWatch_ = w_.window.onWindowState([this](social::WindowState state) {
        if (state == social::WindowState::focused && !isClosed()) add(ReconcileRead{});
    });
    // The starting value is recorded before listening, so that only a real change counts. The
    // signal may fire without this conversation's answer changing: false to true asks for a
    // reconcile, true to false is only remembered, and a repeat is ignored.
    lastViewing_ = w_.screen.viewing(conversationId_);
    screenWatch_ = w_.screen.onChange([this] {
        const bool viewing = w_.screen.viewing(conversationId_);
        if (viewing == lastViewing_) return;
        lastViewing_ = viewing;
        if (viewing && !isClosed()) add(ReconcileRead{});
    });
}

// Closes while this class's members still exist; by the time the base destructor runs, an override
// in this class can no longer be reached.
ChatBloc::~ChatBloc() {
    close();
}

// Stops the timer and the subscriptions that post events. Coroutines already waiting are not
// stopped here; they notice through their guard or isClosed().
void ChatBloc::onClose() {
    readTimer_.cancel();
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    receiptsWatch_.cancel();
    windowWatch_.cancel();
    screenWatch_.cancel();
}

// A missing row gives nullopt, while a group gives facts without a peerId. Callers rely on the
// difference: the first means "not known yet", the second "no single peer".
QCoro::Task<std::optional<ChatBloc::Facts>> ChatBloc::readFacts() {
    auto reading = w_.db.run(storage::q::conversationById, conversationId_);
    const auto row = co_await std::move(reading);
    if (!row) co_return std::nullopt;
    Facts facts;
    facts.direct = row->convType == QLatin1String("direct");
    if (facts.direct) facts.peerId = row->participantId;
    co_return facts;
}

QCoro::Task<> ChatBloc::resetUnread() {
    auto resetting = w_.db.run(storage::q::resetUnreadCount, conversationId_, w_.clock.nowMs());
    co_await std::move(resetting);
}

QCoro::Task<> ChatBloc::load() {
    auto guard = lifetime_.guard();
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    // Both start at once and run side by side.
    auto resetting = resetUnread();
    auto reading = readFacts();
    co_await std::move(resetting);
    const auto facts = co_await std::move(reading);
    if (!guard.alive() || isClosed()) co_return;
    // A failed lookup keeps the facts from an earlier load instead of clearing them.
    if (facts) facts_ = facts;
    // The watch is set up before the change notice goes out, and the reconcile comes last because
    // it uses the facts stored above.
    watchWindow();
    w_.db.notifyMessagesChanged();
    auto reconciling = reconcileRead();
    co_await std::move(reconciling);
}

// Call this after each window move, since the old subscriptions are dropped and new ones taken
// from the window's current position. Clearing moving_ frees the next ViewThreadAt when a load or
// a jump to the newest rows replaces the window in the middle of a move.
void ChatBloc::watchWindow() {
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    if (isClosed()) return;
    moving_ = false;
    messagesWatch_ = window_.watch().listen([this](const std::vector<Message>& rows) { add(MessagesSnapshot{rows}); });
    reactionsWatch_ = window_.watchReactions().listen(
        [this](const storage::ReactionMap& reactions) { add(ReactionsSnapshot{reactions}); });
}

// Carries over rows, edges and reactions but not failure or reveal, so those two last for one
// state unless a caller sets them again. The rows are shared by pointer, not copied.
ChatReady ChatBloc::freshReady() const {
    ChatReady next;
    next.conversationId = conversationId_;
    next.readReceipts = w_.receipts.enabled();
    next.reactions = reactions_;
    if (const auto* shown = ready()) {
        next.messages = shown->messages;
        next.atStart = shown->atStart;
        next.atNewest = shown->atNewest;
    }
    return next;
}

void ChatBloc::emitReady(ChatReady next) {
    emitState(ChatState(std::move(next)));
}

void ChatBloc::emitPlain() {
    emitReady(freshReady());
}

void ChatBloc::emitFailure(const MessageSendFailure& failure) {
    ChatReady next = freshReady();
    next.failure = failure;
    emitReady(std::move(next));
}

void ChatBloc::onMessages(std::vector<Message> rows) {
    // Counted before the withdrawn rows are removed, because reachesStart() has to judge what the
    // database returned. With 50 rows read and one withdrawn, this stays 50 while 49 are shown.
    readRows_ = rows.size();
    if (!withdrawn_.isEmpty()) {
        // A re-read that started before the delete may still hold the row.
        QSet<QString> stillThere;
        std::erase_if(rows, [&](const Message& m) {
            if (!withdrawn_.contains(m.id)) return false;
            stillThere.insert(m.id);
            return true;
        });
        // Only ids found in this read stay withdrawn. With a and b withdrawn and only a in the
        // rows, b is forgotten and a is still filtered from the next read.
        withdrawn_ = std::move(stillThere);
    }
    ChatReady next;
    next.conversationId = conversationId_;
    next.readReceipts = w_.receipts.enabled();
    next.reactions = reactions_;
    // Looked up after the filtering, so a withdrawn row can't be revealed, and before the rows are
    // moved away below.
    next.reveal = window_.revealIn(rows);
    next.atStart = window_.reachesStart(readRows_);
    next.atNewest = window_.reachesNewest();
    next.messages = std::make_shared<const std::vector<Message>>(std::move(rows));
    // Keeps the rows reachable for the scan below, since next is moved into the emitted state.
    const MessageRows shown = next.messages;
    // The moved window has now answered; clearing this before emitting lets a view change made in
    // response to the new state through.
    viewPending_ = false;
    emitReady(std::move(next));

    if (!facts_) return;
    // With a known peer only that peer's messages count, so one's own sends arm no timer. Without
    // a peerId every row counts. The mark only rises: after 5000, a snapshot whose newest is 4000
    // does nothing, while 6000 arms the timer.
    int64_t newest = 0;
    for (const auto& m : *shown) {
        if (facts_->peerId && m.senderId != *facts_->peerId) continue;
        newest = std::max(newest, storage::toEpochMs(m.createdAt));
    }
    if (newest <= newestSeenMs_) return;
    newestSeenMs_ = newest;
    armReadTimer();
}

// An id that is not among the shown rows is ignored and not remembered. The shown vector is const
// and shared with emitted states, so a new one is built; the check for the id also guarantees at
// least one row, which keeps size() - 1 from wrapping.
void ChatBloc::withdraw(const QString& messageId) {
    const auto* shown = ready();
    if (!shown || messageId.isEmpty()) return;
    const auto& rows = *shown->messages;
    if (std::none_of(rows.begin(), rows.end(), [&](const Message& m) { return m.id == messageId; })) return;
    withdrawn_.insert(messageId);
    auto kept = std::make_shared<std::vector<Message>>();
    kept->reserve(rows.size() - 1);
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(*kept),
                 [&](const Message& m) { return m.id != messageId; });
    ChatReady next = freshReady();
    next.messages = std::move(kept);
    emitReady(std::move(next));
}

// Messages arriving in a burst share one reconcile, which runs kReadDelayMs after the first of
// them.
void ChatBloc::armReadTimer() {
    // A timer still pending is neither replaced nor restarted.
    if (readTimer_.active()) return;
    readTimer_ = w_.clock.singleShot(kReadDelayMs, [this] {
        if (!isClosed()) add(ReconcileRead{});
    });
}

void ChatBloc::onReactions(storage::ReactionMap reactions) {
    if (sameReactions(reactions, reactions_)) return;
    reactions_ = std::move(reactions);
    // Before the first ready state the map is only stored; the first message snapshot then carries
    // it.
    if (!ready()) return;
    emitPlain();
}

// Does nothing unless the app window is focused and this conversation is on screen. The unread
// count is reset for groups and with receipts turned off as well; only the read frame is limited
// to direct chats with a known peer and receipts enabled.
QCoro::Task<> ChatBloc::reconcileRead() {
    auto guard = lifetime_.guard();
    if (isClosed() || w_.window.windowState() != social::WindowState::focused || !w_.screen.viewing(conversationId_))
        co_return;
    if (!facts_) {
        auto reading = readFacts();
        auto facts = co_await std::move(reading);
        if (!guard.alive()) co_return;
        // Checked again because a load running alongside may have stored the facts during the
        // wait.
        if (facts && !facts_) facts_ = facts;
    }
    auto resetting = resetUnread();
    co_await std::move(resetting);
    if (!guard.alive() || isClosed()) co_return;
    if (!w_.receipts.enabled() || !facts_ || !facts_->direct || !facts_->peerId) co_return;
    auto finding = w_.db.run(storage::q::newestMessageFrom, conversationId_, *facts_->peerId);
    const auto newest = co_await std::move(finding);
    if (!guard.alive() || isClosed() || !newest) co_return;
    const int64_t at = storage::toEpochMs(newest->createdAt);
    // No wait between the comparison, the send and the record: one time is
    // sent at most once.
    if (at <= readSentMs_) co_return;
    try {
        w_.reads.sendRead(conversationId_, at);
        // Recorded only once sendRead() has returned, so a throw leaves the old mark. After 9000
        // was sent, a newest message at 9000 sends nothing and one at 9500 sends again.
        readSentMs_ = at;
    } catch (...) {
        // Not connected: the next reconcile sends it.
    }
}

// The completer is answered on every path, including a throw, so a waiting caller is not left
// hanging. It is answered before the guard check because the caller may outlive the bloc. The
// result is returned as well, since retry() decides from it whether to remove the old row.
QCoro::Task<MessageSendResult> ChatBloc::sendText(QString text, std::optional<Message> replyTo,
                                                  std::optional<Completer<bool>> done, bool forwarded) {
    auto guard = lifetime_.guard();
    MessageSendResult result = sync::failure(MessageSendFailureReason::unknown);
    try {
        auto sending = w_.sends.send(conversationId_, std::move(text), std::move(replyTo), forwarded);
        result = co_await std::move(sending);
    } catch (...) {
        if (done) done->complete(false);
        throw;
    }
    if (done) done->complete(sync::succeeded(result));
    if (!guard.alive()) co_return result;
    if (const auto* failure = failureOf(result)) {
        emitFailure(*failure);
    } else {
        // A plain state clears the failure left by an earlier send.
        emitPlain();
    }
    co_return result;
}

// The event is taken by value, so its row, text and completer live through the wait. Unlike
// sendText(), success emits no state and leaves a shown failure in place.
QCoro::Task<> ChatBloc::edit(EditMessage event) {
    auto guard = lifetime_.guard();
    MessageSendResult result = sync::failure(MessageSendFailureReason::unknown);
    try {
        auto editing = w_.sends.sendEdit(event.row, event.text);
        result = co_await std::move(editing);
    } catch (...) {
        if (event.done) event.done->complete(false);
        throw;
    }
    const auto* failure = failureOf(result);
    if (event.done) event.done->complete(failure == nullptr);
    if (!guard.alive()) co_return;
    if (failure) emitFailure(*failure);
}

QCoro::Task<> ChatBloc::retry(QString messageId) {
    auto guard = lifetime_.guard();
    auto reading = w_.db.messageById(messageId);
    const auto row = co_await std::move(reading);
    // Only rows with status 4 and no attachment go on; attachments are retried through their own
    // event.
    if (!guard.alive() || !row || row->status != 4 || row->attachment) co_return;
    // Nothing is awaited between this check and the insert, so of two overlapping retries of one
    // message only the first sends.
    if (retrying_.contains(messageId)) co_return;
    retrying_.insert(messageId);
    try {
        std::optional<Message> reply;
        if (row->replyTo) {
            auto quoting = w_.db.messageById(*row->replyTo);
            // If the quoted message is no longer stored, reply stays empty and the text goes out
            // without a quote.
            reply = co_await std::move(quoting);
            if (!guard.alive()) co_return;
        }
        // A failed forwarded text goes again as a forwarded one.
        auto sending = sendText(row->content, reply, std::nullopt, row->forwarded);
        const auto result = co_await std::move(sending);
        if (!guard.alive()) co_return;
        // The old row is deleted only after the new send has succeeded, so a failed retry leaves
        // it there to be tried again.
        if (!failureOf(result)) {
            auto removing = w_.db.run(storage::q::deleteMessage, messageId);
            co_await std::move(removing);
            if (!guard.alive()) co_return;
        }
    } catch (...) {
        // Without this an exception would block further retries of the message for as long as the
        // bloc lives. The set belongs to the bloc, hence the guard.
        if (guard.alive()) retrying_.remove(messageId);
        throw;
    }
    retrying_.remove(messageId);
}

QCoro::Task<> ChatBloc::reveal(QString messageId) {
    const auto* shown = ready();
    if (!shown) co_return;
    auto guard = lifetime_.guard();
    // Holding the shared pointer keeps the vector alive during the wait, even if a new snapshot
    // replaces the state.
    const MessageRows rows = shown->messages;
    auto revealing = window_.reveal(std::move(messageId), *rows);
    const auto found = co_await std::move(revealing);
    if (!guard.alive() || isClosed()) co_return;
    // Nothing to point at in the current rows, so the watch is restarted and onMessages() asks the
    // window for the reveal again with the new rows.
    if (!found) {
        watchWindow();
        co_return;
    }
    ChatReady next = freshReady();
    next.reveal = found;
    emitReady(std::move(next));
}

// Two flags cover one move: moving_ while the window works out its new position, then viewPending_
// until the next snapshot arrives. Requests made in either phase are dropped, not queued.
QCoro::Task<> ChatBloc::viewAt(ViewThreadAt at) {
    const auto* shown = ready();
    // One move at a time, and none until the moved window has answered.
    if (!shown || moving_ || viewPending_) co_return;
    auto guard = lifetime_.guard();
    moving_ = true;
    const MessageRows rows = shown->messages;
    // The number of rows read but hidden as withdrawn: 50 read and 49 shown gives 1. Both sizes
    // are cast first so that the subtraction is signed.
    const int64_t leftOut = static_cast<int64_t>(readRows_) - static_cast<int64_t>(rows->size());
    auto moving = window_.viewAt(at.oldest, at.newest, rows, leftOut);
    const bool moved = co_await std::move(moving);
    if (!guard.alive() || isClosed()) co_return;
    moving_ = false;
    if (moved) {
        viewPending_ = true;
        watchWindow();
    }
}

}  // namespace kavru::chat
