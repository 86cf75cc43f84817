#include "shared/thread/thread_window.h"

#include "base/async/guarded.h"

#include <algorithm>

namespace kavru::thread {

using storage::Message;
using storage::ThreadKey;

bool sameReactions(const storage::ReactionMap& a, const storage::ReactionMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [id, tallies] : a) {
        const auto other = std::find_if(b.begin(), b.end(), [&](const auto& entry) { return entry.first == id; });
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
    return store_.watchWindow(upper_, size_);
}

storage::Watch<storage::ReactionMap> ThreadWindow::watchReactions() const {
    return store_.watchReactions(upper_, size_);
}

// Each wait below ends the task when the window went away meanwhile.
QCoro::Task<std::optional<MessageReveal>> ThreadWindow::reveal(QString messageId, std::vector<Message> shown) {
    if (holds(shown, messageId)) co_return MessageReveal{messageId, true};
    const auto guard = lifetime_.guard();
    auto finding = guarded(guard, store_.keyOf(messageId));
    const auto key = co_await std::move(finding);
    if (!key) co_return MessageReveal{messageId, false};

    bool toItsPage = upper_ && newerThan(*key, *upper_);
    if (!toItsPage) {
        auto counting = guarded(guard, store_.span(*key, upper_));
        const int64_t depth = co_await std::move(counting);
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
        auto above = guarded(guard, store_.keyNewerBy(*key, kPageRows));
        const auto top = co_await std::move(above);
        if (top) {
            upper_ = top;
            size_ = 2 * kPageRows + 1;
        } else {
            auto counting = guarded(guard, store_.span(*key, std::nullopt));
            const int64_t depth = co_await std::move(counting);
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
    const auto guard = lifetime_.guard();

    if (oldestSeen < kEdgeRows && !reachesStart(shown.size() + static_cast<size_t>(std::max<int64_t>(leftOut, 0)))) {
        size_ += kPageRows;
        const int64_t below = count - 1 - newestSeen;
        const int64_t drop = std::min(below - kKeptPastView, size_ - kMaxRows);
        if (drop > 0) {
            auto finding = guarded(guard, store_.keyOf(shown[static_cast<size_t>(count - 1 - drop)].id));
            const auto top = co_await std::move(finding);
            if (top) {
                upper_ = top;
                size_ -= drop;
            }
        }
        co_return true;
    }

    if (upper_ && newestSeen >= count - kEdgeRows) {
        auto above = guarded(guard, store_.keyNewerBy(*upper_, kPageRows));
        const auto top = co_await std::move(above);
        if (top) {
            upper_ = top;
            size_ += kPageRows;
        } else {
            auto first = guarded(guard, store_.keyOf(shown.front().id));
            const auto oldest = co_await std::move(first);
            upper_.reset();
            if (oldest) {
                auto counting = guarded(guard, store_.span(*oldest, std::nullopt));
                const int64_t span = co_await std::move(counting);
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

}  // namespace kavru::thread
