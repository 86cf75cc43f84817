#include "features/chat/thread_window.h"

#include "core/storage/watches.h"

#include <algorithm>

namespace kavru::chat {

using storage::Message;
using storage::ThreadKey;

bool sameReactions(const storage::ReactionMap& a, const storage::ReactionMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [id, tallies] : a) {
        const auto other =
            std::find_if(b.begin(), b.end(), [&key = id](const auto& entry) { return entry.first == key; });
        if (other == b.end() || other->second != tallies) return false;
    }
    return true;
}

namespace {
bool holds(const std::vector<Message>& rows, const QString& id) {
    return std::any_of(rows.begin(), rows.end(), [&](const Message& m) { return m.id == id; });
}
bool newerThan(const ThreadKey& a, const ThreadKey& b) {
    return a.createdAtMs > b.createdAtMs || (a.createdAtMs == b.createdAtMs && a.rowid > b.rowid);
}
}  // namespace

storage::Watch<std::vector<Message>> ThreadWindow::watch() const {
    return storage::q::watchThreadWindow(db_, threadId_, upper_, size_);
}

storage::Watch<storage::ReactionMap> ThreadWindow::watchReactions() const {
    return storage::q::watchThreadReactions(db_, threadId_, upper_, size_);
}

QCoro::Task<std::optional<ThreadKey>> ThreadWindow::keyOf(QString messageId) {
    auto reading = db_.run(storage::q::threadKeyOf, threadId_, std::move(messageId));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<MessageReveal>> ThreadWindow::reveal(QString messageId, std::vector<Message> shown) {
    if (holds(shown, messageId)) co_return MessageReveal{messageId, true};
    auto guard = lifetime_.guard();
    auto finding = keyOf(messageId);
    const auto key = co_await std::move(finding);
    if (!guard.alive()) co_return std::nullopt;
    if (!key) co_return MessageReveal{messageId, false};

    bool toItsPage = upper_ && newerThan(*key, *upper_);
    if (!toItsPage) {
        auto counting = db_.run(storage::q::threadSpan, threadId_, *key, upper_);
        const int64_t depth = co_await std::move(counting);
        if (!guard.alive()) co_return std::nullopt;
        if (depth > size_) {
            if (depth + kRevealContext <= kMaxRows) {
                size_ = depth + kRevealContext;
            } else {
                toItsPage = true;
            }
        }
    }
    if (toItsPage) {
        // The message's page: a page of newer rows above it, one of older below.
        auto above = db_.run(storage::q::threadKeyNewerBy, threadId_, *key, kPageRows);
        const auto top = co_await std::move(above);
        if (!guard.alive()) co_return std::nullopt;
        if (top) {
            upper_ = top;
            size_ = 2 * kPageRows + 1;
        } else {
            auto counting = db_.run(storage::q::threadSpan, threadId_, *key, std::optional<ThreadKey>());
            const int64_t depth = co_await std::move(counting);
            if (!guard.alive()) co_return std::nullopt;
            upper_.reset();
            size_ = depth + kPageRows;
        }
    }
    pending_ = messageId;
    co_return std::nullopt;
}

std::optional<MessageReveal> ThreadWindow::revealIn(const std::vector<Message>& snapshot) {
    if (!pending_ || !holds(snapshot, *pending_)) return std::nullopt;
    MessageReveal found{*pending_, true};
    pending_.reset();
    return found;
}

QCoro::Task<bool> ThreadWindow::viewAt(int64_t oldestSeen, int64_t newestSeen, std::vector<Message> shown) {
    return viewAt(oldestSeen, newestSeen, std::make_shared<const std::vector<Message>>(std::move(shown)));
}

QCoro::Task<bool> ThreadWindow::viewAt(int64_t oldestSeen, int64_t newestSeen,
                                       std::shared_ptr<const std::vector<Message>> rows, int64_t leftOut) {
    const std::vector<Message>& shown = *rows;
    const auto count = static_cast<int64_t>(shown.size());
    if (count == 0) co_return false;
    oldestSeen = std::clamp<int64_t>(oldestSeen, 0, count - 1);
    newestSeen = std::clamp<int64_t>(newestSeen, oldestSeen, count - 1);
    auto guard = lifetime_.guard();

    if (oldestSeen < kEdgeRows && !reachesStart(shown.size() + static_cast<size_t>(std::max<int64_t>(leftOut, 0)))) {
        size_ += kPageRows;
        const int64_t below = count - 1 - newestSeen;
        const int64_t drop = std::min(below - kKeptPastView, size_ - kMaxRows);
        if (drop > 0) {
            auto finding = keyOf(shown[static_cast<size_t>(count - 1 - drop)].id);
            const auto top = co_await std::move(finding);
            if (!guard.alive()) co_return false;
            if (top) {
                upper_ = top;
                size_ -= drop;
            }
        }
        co_return true;
    }

    if (upper_ && newestSeen >= count - kEdgeRows) {
        auto above = db_.run(storage::q::threadKeyNewerBy, threadId_, *upper_, kPageRows);
        const auto top = co_await std::move(above);
        if (!guard.alive()) co_return false;
        if (top) {
            upper_ = top;
            size_ += kPageRows;
        } else {
            auto first = keyOf(shown.front().id);
            const auto oldest = co_await std::move(first);
            if (!guard.alive()) co_return false;
            upper_.reset();
            if (oldest) {
                auto counting = db_.run(storage::q::threadSpan, threadId_, *oldest, std::optional<ThreadKey>());
                const int64_t span = co_await std::move(counting);
                if (!guard.alive()) co_return false;
                size_ = std::max(span, count);
            } else {
                size_ = std::max(size_, kInitialRows);
            }
        }
        const int64_t drop = std::min(oldestSeen - kKeptPastView, size_ - kMaxRows);
        if (drop > 0) size_ -= drop;
        co_return true;
    }
    co_return false;
}

bool ThreadWindow::toNewest() {
    if (!upper_) return false;
    upper_.reset();
    size_ = kInitialRows;
    return true;
}

}  // namespace kavru::chat
