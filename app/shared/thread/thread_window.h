#pragma once

// A sliding window over the stored messages of one thread, whatever room
// keeps them (its store is given). It starts with the newest 500
// rows, pages older rows in by 250 as the reader nears its top, drops pages
// far below the reader once it holds 2,000 rows, and brings a quoted message
// into view: near ones by growing to the message's depth plus 50, deep ones
// by moving the window to the message's page. The window holds no
// subscription and no timer; its owner re-subscribes whenever it moves.

#include "base/async/lifetime.h"
#include "core/storage/queries.h"
#include "shared/thread/thread_store.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::thread {

// The outcome of bringing one message into view.
struct MessageReveal {
    QString messageId;
    // True: the message is in the list at hand and the screen may scroll to
    // it. False: no message with that id is stored for the thread.
    bool onThisDevice = false;
    bool operator==(const MessageReveal&) const = default;
};

// The same message ids with equal tallies, tally by tally in order (the
// order of reacting users counts); the order of the message ids does not.
bool sameReactions(const storage::ReactionMap& a, const storage::ReactionMap& b);

class ThreadWindow {
public:
    static constexpr int64_t kInitialRows = 500;
    static constexpr int64_t kRevealContext = 50;
    static constexpr int64_t kMaxRows = 2000;
    static constexpr int64_t kPageRows = 250;
    // A page is loaded once the reader is this close to an open end.
    static constexpr int64_t kEdgeRows = 100;
    // Rows kept beyond the far side of the reader before pages are dropped.
    static constexpr int64_t kKeptPastView = 2 * kPageRows;

    explicit ThreadWindow(ThreadStore& store) : store_(store) {}

    int64_t size() const { return size_; }
    // The newest row the window holds; none while it reaches the newest.
    const std::optional<storage::ThreadKey>& upper() const { return upper_; }
    bool reachesNewest() const { return !upper_; }
    // Whether a snapshot of `shownCount` rows holds the thread's first message.
    bool reachesStart(size_t shownCount) const { return static_cast<int64_t>(shownCount) < size_; }

    // The window's rows, oldest first, after every change of the messages.
    // The bounds are taken now: after the window moved, watch again.
    storage::Watch<std::vector<storage::Message>> watch() const;
    // The standing reactions of exactly the window's rows.
    storage::Watch<storage::ReactionMap> watchReactions() const;

    // Brings a message into view. A result at once when it is shown or not
    // stored for the thread; nothing when the window had to move or the
    // message is still to come: the reveal then completes in `revealIn`.
    QCoro::Task<std::optional<MessageReveal>> reveal(QString messageId, std::vector<storage::Message> shown);
    // The pending reveal, once a snapshot holds its message.
    std::optional<MessageReveal> revealIn(const std::vector<storage::Message>& snapshot);

    // The reader sees rows `oldestSeen`..`newestSeen` of `shown` (oldest
    // first). Answers whether the window moved (the owner watches again).
    QCoro::Task<bool> viewAt(int64_t oldestSeen, int64_t newestSeen, std::vector<storage::Message> shown);
    // The same over a shared snapshot, which it keeps while it runs: the
    // reader's place is told on every frame of a scroll, and a snapshot
    // holds up to 2,000 rows. `leftOut`: rows of the window's last read that
    // `shown` no longer holds (sends being withdrawn); they still count
    // towards the window's start.
    QCoro::Task<bool> viewAt(int64_t oldestSeen, int64_t newestSeen,
                             std::shared_ptr<const std::vector<storage::Message>> shown, int64_t leftOut = 0);
    // Back to the newest 500 rows; whether the window moved.
    bool toNewest();

private:
    ThreadStore& store_;
    int64_t size_ = kInitialRows;
    std::optional<storage::ThreadKey> upper_;
    std::optional<QString> pending_;
    Lifetime lifetime_;
};

}  // namespace kavru::thread
