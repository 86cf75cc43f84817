#include "shared/thread/thread_bloc.h"

#include "base/async/guarded.h"
#include "core/storage/queries.h"

#include <algorithm>
#include <iterator>

namespace kavru::thread {

using storage::Message;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
using sync::MessageSendResult;

namespace {

const MessageSendFailure* failureOf(const MessageSendResult& result) {
    return std::get_if<MessageSendFailure>(&result);
}

// Completes `done` with the send's outcome, whoever waits for the send: the
// composer waits on `done` even when the holder went away meanwhile.
QCoro::Task<MessageSendResult> completing(QCoro::Task<MessageSendResult> sending, std::optional<Completer<bool>> done) {
    MessageSendResult result = sync::failure(MessageSendFailureReason::unknown);
    try {
        result = co_await std::move(sending);
    } catch (...) {
        if (done) done->complete(false);
        throw;
    }
    if (done) done->complete(sync::succeeded(result));
    co_return result;
}

}  // namespace

ThreadBloc::ThreadBloc(ThreadScope& scope, ThreadStore& store, social::WindowStates& window,
                       ReadReceiptToggleService& receipts, Clock& clock)
    : Bloc(ThreadInitial{}, BlocEvents::concurrent),
      scope_(scope),
      store_(store),
      windowStates_(window),
      receipts_(receipts),
      clock_(clock),
      window_(store) {
    // Every handler that waits ends at its wait when the holder went away.
    on<LoadMessages>([this](const LoadMessages&) { return load(); });
    on<SendMessage>([this](const SendMessage& e) -> QCoro::Task<> {
        auto sending = sendText(e.text, e.replyTo, e.done);
        co_await std::move(sending);
    });
    on<EditMessage>([this](const EditMessage& e) { return edit(e); });
    on<DeleteMessage>([this](const DeleteMessage& e) -> QCoro::Task<> {
        auto deleting = guarded(lifetime_, scope_.sends().sendDelete(e.row));
        const auto result = co_await std::move(deleting);
        if (const auto* failure = failureOf(result)) emitFailure(*failure);
    });
    on<ReactToMessage>([this](const ReactToMessage& e) -> QCoro::Task<> {
        auto reacting = guarded(lifetime_, scope_.sends().sendReaction(e.row, e.emoji, e.on));
        const auto result = co_await std::move(reacting);
        if (const auto* failure = failureOf(result)) emitFailure(*failure);
    });
    on<SendAttachment>([this](const SendAttachment& e) -> QCoro::Task<> {
        auto sending =
            guarded(lifetime_, scope_.sends().sendAttachment(roomId(), e.caption.trimmed(), e.fileName, e.content));
        const auto result = co_await std::move(sending);
        const auto* failure = failureOf(result);
        if (failure && failure->reason != MessageSendFailureReason::cancelled) emitFailure(*failure);
    });
    on<RetryMessage>([this](const RetryMessage& e) { return retry(e.messageId); });
    on<RetryAttachment>([this](const RetryAttachment& e) -> QCoro::Task<> {
        auto retrying = guarded(lifetime_, scope_.sends().retryAttachment(e.messageId));
        const auto result = co_await std::move(retrying);
        const auto* failure = failureOf(result);
        if (failure && failure->reason != MessageSendFailureReason::cancelled) emitFailure(*failure);
    });
    on<CancelAttachment>([this](const CancelAttachment& e) -> QCoro::Task<> {
        auto cancelling = scope_.sends().cancelAttachment(e.messageId);
        co_await std::move(cancelling);
    });
    on<RevealMessage>([this](const RevealMessage& e) { return reveal(e.messageId); });
    on<ViewThreadAt>([this](const ViewThreadAt& e) { return viewAt(e); });
    on<ShowNewest>([this](const ShowNewest&) {
        if (window_.toNewest()) watchWindow();
    });
    on<Scrolled>([this](const Scrolled& e) { scrolled(e.distance); });
    on<MessagesSnapshot>([this](const MessagesSnapshot& e) { onMessages(e.rows); });
    on<ReactionsSnapshot>([this](const ReactionsSnapshot& e) { onReactions(e.reactions); });
    on<ReadReceiptsToggled>([this](const ReadReceiptsToggled& e) {
        const auto* shown = ready();
        if (!shown) return;
        ThreadReady next = freshReady();
        next.readReceipts = e.enabled;
        next.failure = shown->failure;
        emitReady(std::move(next));
    });
    on<ReconcileRead>([this](const ReconcileRead&) { return reconcileRead(); });
    on<MessageWithdrawn>([this](const MessageWithdrawn& e) { withdraw(e.messageId); });

    receiptsWatch_ = receipts_.changes().listen([this](bool enabled) { add(ReadReceiptsToggled{enabled}); });
    windowWatch_ = windowStates_.onWindowState([this](social::WindowState state) {
        if (state == social::WindowState::focused && !isClosed()) add(ReconcileRead{});
    });
    lastViewing_ = scope_.viewing();
    screenWatch_ = scope_.onViewingChange([this] {
        const bool viewing = scope_.viewing();
        if (viewing == lastViewing_) return;
        lastViewing_ = viewing;
        if (viewing && !isClosed()) add(ReconcileRead{});
    });
}

ThreadBloc::~ThreadBloc() {
    close();
}

void ThreadBloc::onClose() {
    readTimer_.cancel();
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    receiptsWatch_.cancel();
    windowWatch_.cancel();
    screenWatch_.cancel();
}

QCoro::Task<> ThreadBloc::load() {
    const auto guard = lifetime_.guard();
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    // Both start at once and run side by side.
    auto seeing = guarded(guard, scope_.markSeen());
    auto reading = guarded(guard, scope_.readParty());
    scope_.open();
    co_await std::move(seeing);
    const auto party = co_await std::move(reading);
    if (isClosed()) co_return;
    if (party) party_ = party;
    watchWindow();
    store_.refresh();
    auto reconciling = reconcileRead();
    co_await std::move(reconciling);
}

void ThreadBloc::watchWindow() {
    messagesWatch_.cancel();
    reactionsWatch_.cancel();
    if (isClosed()) return;
    moving_ = false;
    messagesWatch_ = window_.watch().listen([this](const std::vector<Message>& rows) { add(MessagesSnapshot{rows}); });
    reactionsWatch_ = window_.watchReactions().listen(
        [this](const storage::ReactionMap& reactions) { add(ReactionsSnapshot{reactions}); });
}

ThreadReady ThreadBloc::freshReady() const {
    ThreadReady next;
    next.roomId = roomId();
    next.readReceipts = receipts_.enabled();
    next.reactions = reactions_;
    if (const auto* shown = ready()) {
        next.messages = shown->messages;
        next.atStart = shown->atStart;
        next.atNewest = shown->atNewest;
        next.jumpShown = shown->jumpShown;
    }
    return next;
}

void ThreadBloc::emitReady(ThreadReady next) {
    next.failureIsNews = next.failure && (!wasReady_ || next.failure != lastFailure_);
    lastFailure_ = next.failure;
    wasReady_ = true;
    emitState(ThreadState(std::move(next)));
}

void ThreadBloc::emitPlain() {
    emitReady(freshReady());
}

void ThreadBloc::emitFailure(const MessageSendFailure& failure) {
    ThreadReady next = freshReady();
    next.failure = failure;
    emitReady(std::move(next));
}

void ThreadBloc::scrolled(double distance) {
    const auto* shown = ready();
    const bool far = distance > kJumpDistance;
    if (!shown || shown->jumpShown == far) return;
    ThreadReady next = freshReady();
    next.jumpShown = far;
    emitReady(std::move(next));
}

void ThreadBloc::onMessages(std::vector<Message> rows) {
    readRows_ = rows.size();
    if (!withdrawn_.isEmpty()) {
        // A re-read that started before the delete may still hold the row.
        QSet<QString> stillThere;
        std::erase_if(rows, [&](const Message& m) {
            if (!withdrawn_.contains(m.id)) return false;
            stillThere.insert(m.id);
            return true;
        });
        withdrawn_ = std::move(stillThere);
    }
    ThreadReady next;
    next.roomId = roomId();
    next.readReceipts = receipts_.enabled();
    next.reactions = reactions_;
    next.reveal = window_.revealIn(rows);
    next.atStart = window_.reachesStart(readRows_);
    next.atNewest = window_.reachesNewest();
    if (const auto* shown = ready()) next.jumpShown = shown->jumpShown;
    next.messages = std::make_shared<const std::vector<Message>>(std::move(rows));
    next.newRows = true;
    const MessageRows shown = next.messages;
    viewPending_ = false;
    emitReady(std::move(next));
    scope_.rowsShown(shown);

    if (!party_) return;
    int64_t newest = 0;
    for (const auto& m : *shown) {
        if (party_->peerId && m.senderId != *party_->peerId) continue;
        newest = std::max(newest, storage::toEpochMs(m.createdAt));
    }
    if (newest <= newestSeenMs_) return;
    newestSeenMs_ = newest;
    armReadTimer();
}

void ThreadBloc::withdraw(const QString& messageId) {
    const auto* shown = ready();
    if (!shown || messageId.isEmpty()) return;
    const auto& rows = *shown->messages;
    if (std::none_of(rows.begin(), rows.end(), [&](const Message& m) { return m.id == messageId; })) return;
    withdrawn_.insert(messageId);
    auto kept = std::make_shared<std::vector<Message>>();
    kept->reserve(rows.size() - 1);
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(*kept),
                 [&](const Message& m) { return m.id != messageId; });
    ThreadReady next = freshReady();
    next.messages = std::move(kept);
    next.newRows = true;
    emitReady(std::move(next));
}

void ThreadBloc::armReadTimer() {
    // A timer still pending is neither replaced nor restarted.
    if (readTimer_.active()) return;
    readTimer_ = clock_.singleShot(kReadDelayMs, [this] {
        if (!isClosed()) add(ReconcileRead{});
    });
}

void ThreadBloc::onReactions(storage::ReactionMap reactions) {
    if (sameReactions(reactions, reactions_)) return;
    reactions_ = std::move(reactions);
    if (!ready()) return;
    emitPlain();
}

QCoro::Task<> ThreadBloc::reconcileRead() {
    const auto guard = lifetime_.guard();
    if (isClosed() || windowStates_.windowState() != social::WindowState::focused || !scope_.viewing()) co_return;
    if (!party_) {
        auto reading = guarded(guard, scope_.readParty());
        auto party = co_await std::move(reading);
        if (party && !party_) party_ = party;
    }
    auto seeing = guarded(guard, scope_.markSeen());
    co_await std::move(seeing);
    if (isClosed()) co_return;
    if (!receipts_.enabled() || !party_ || !party_->peerId) co_return;
    auto finding = guarded(guard, scope_.newestFrom(*party_->peerId));
    const auto newest = co_await std::move(finding);
    if (isClosed() || !newest) co_return;
    const int64_t at = *newest;
    // No wait between the comparison, the send and the record: one time is
    // sent at most once.
    if (at <= readSentMs_) co_return;
    try {
        scope_.sendRead(at);
        readSentMs_ = at;
    } catch (...) {
        // Not told now: the next reconcile tells it.
    }
}

QCoro::Task<MessageSendResult> ThreadBloc::sendText(QString text, std::optional<Message> replyTo,
                                                    std::optional<Completer<bool>> done, bool forwarded) {
    auto sending = guarded(
        lifetime_,
        completing(scope_.sends().send(roomId(), std::move(text), std::move(replyTo), forwarded), std::move(done)));
    const MessageSendResult result = co_await std::move(sending);
    if (const auto* failure = failureOf(result)) {
        emitFailure(*failure);
    } else {
        emitPlain();
    }
    co_return result;
}

QCoro::Task<> ThreadBloc::edit(EditMessage event) {
    auto editing =
        guarded(lifetime_, completing(scope_.sends().sendEdit(event.row, event.text), std::move(event.done)));
    const auto result = co_await std::move(editing);
    if (const auto* failure = failureOf(result)) emitFailure(*failure);
}

QCoro::Task<> ThreadBloc::retry(QString messageId) {
    const auto guard = lifetime_.guard();
    auto reading = guarded(guard, store_.message(messageId));
    const auto row = co_await std::move(reading);
    if (!row || row->status != 4 || row->attachment) co_return;
    if (retrying_.contains(messageId)) co_return;
    retrying_.insert(messageId);
    try {
        std::optional<Message> reply;
        if (row->replyTo) {
            auto quoting = guarded(guard, store_.message(*row->replyTo));
            reply = co_await std::move(quoting);
        }
        // A failed forwarded text goes again as a forwarded one.
        auto sending = sendText(row->content, reply, std::nullopt, row->forwarded);
        const auto result = co_await std::move(sending);
        if (!failureOf(result)) {
            auto removing = guarded(guard, store_.remove(messageId));
            co_await std::move(removing);
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        retrying_.remove(messageId);
        throw;
    }
    retrying_.remove(messageId);
}

QCoro::Task<> ThreadBloc::reveal(QString messageId) {
    const auto* shown = ready();
    if (!shown) co_return;
    const MessageRows rows = shown->messages;
    auto revealing = guarded(lifetime_, window_.reveal(std::move(messageId), *rows));
    const auto found = co_await std::move(revealing);
    if (isClosed()) co_return;
    if (!found) {
        watchWindow();
        co_return;
    }
    ThreadReady next = freshReady();
    next.reveal = found;
    emitReady(std::move(next));
}

QCoro::Task<> ThreadBloc::viewAt(ViewThreadAt at) {
    const auto* shown = ready();
    // One move at a time, and none until the moved window has answered.
    if (!shown || moving_ || viewPending_) co_return;
    moving_ = true;
    const MessageRows rows = shown->messages;
    const int64_t leftOut = static_cast<int64_t>(readRows_) - static_cast<int64_t>(rows->size());
    auto moving = guarded(lifetime_, window_.viewAt(at.oldest, at.newest, rows, leftOut));
    const bool moved = co_await std::move(moving);
    if (isClosed()) co_return;
    moving_ = false;
    if (moved) {
        viewPending_ = true;
        watchWindow();
    }
}

}  // namespace kavru::thread
