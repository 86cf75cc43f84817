/*
 * Simulates time with a map ordered by due time and then by creation number, which also keeps keys
 * unique. Scheduling only inserts an entry; advance() takes entries from the front, moves the
 * elapsed time to each one and runs its callback. Due times count elapsed time, so changing the
 * wall time leaves them alone.
 */
#include "base/time/manual_clock.h"

#include "base/async/event_loop.h"

#include <algorithm>

namespace kavru {

class ManualClock::Timer final : public detail::TimerControl {
public:
    ManualClock* clock = nullptr;
    Key key;
    int64_t period = 0;
    std::function<void()> callback;
    bool scheduled = false;

    void cancel() override {
        if (scheduled && clock) {
            clock->queue_.erase(key);
        }
        scheduled = false;
        callback = nullptr;
    }
    bool active() const override { return scheduled; }
};

ManualClock::ManualClock(int64_t startMs) : wallOffsetMs_(startMs) {}

// Handles may outlive the clock; unlinking their timers keeps a later cancel() from touching the
// destroyed queue.
ManualClock::~ManualClock() {
    for (auto& [key, timer] : queue_) {
        timer->clock = nullptr;
        timer->scheduled = false;
        timer->callback = nullptr;
    }
}

TimerHandle ManualClock::singleShot(int64_t ms, std::function<void()> callback) {
    return schedule(ms, std::move(callback), 0);
}

TimerHandle ManualClock::periodic(int64_t ms, std::function<void()> callback) {
    return schedule(ms, std::move(callback), std::max<int64_t>(ms, 1));
}

TimerHandle ManualClock::schedule(int64_t ms, std::function<void()> callback, int64_t period) {
    auto timer = std::make_shared<Timer>();
    timer->clock = this;
    // With 500 ms elapsed, singleShot(-20) is due at 500 and periodic(100) first at 600.
    timer->key = {elapsedMs_ + (period > 0 ? period : std::max<int64_t>(ms, 0)), nextSeq_++};
    timer->period = period;
    timer->callback = std::move(callback);
    timer->scheduled = true;
    queue_.emplace(timer->key, timer);
    return TimerHandle(std::move(timer));
}

int64_t ManualClock::msUntilNextTimer() const {
    return queue_.empty() ? -1 : std::max<int64_t>(queue_.begin()->first.first - elapsedMs_, 0);
}

// From 0 with one periodic(100), advance(250) fires at 100 and 200, ends at 250 and leaves the
// next firing at 300. Timers that callbacks add also fire in this call if due by the target.
void ManualClock::advance(int64_t ms) {
    const int64_t target = elapsedMs_ + std::max<int64_t>(ms, 0);
    drainEvents();
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto timer = queue_.begin()->second;  // keeps it alive while it runs
        queue_.erase(queue_.begin());
        elapsedMs_ = std::max(elapsedMs_, timer->key.first);
        std::function<void()> callback;
        if (timer->period > 0) {
            // The timer is queued again under its new key before the callback runs, so a cancel()
            // from inside finds and erases that entry.
            timer->key.first += timer->period;
            queue_.emplace(timer->key, timer);
            callback = timer->callback;  // it may cancel itself while it runs
        } else {
            timer->scheduled = false;
            callback = std::move(timer->callback);
            timer->callback = nullptr;
        }
        if (callback) {
            callback();
        }
        drainEvents();
    }
    // A callback may call advance() itself and pass this target; the larger value keeps time from
    // running backwards.
    elapsedMs_ = std::max(elapsedMs_, target);
}

}  // namespace kavru
