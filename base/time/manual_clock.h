#pragma once

#include "base/time/clock.h"

#include <cstddef>
#include <map>
#include <utility>

namespace kavru {

// A clock for tests. Time stands still until advance(); then due timers fire
// in due order (ties in creation order), each with the clock set to its due
// time, and tasks sleeping on the clock resume at their virtual time. Events
// queued on this thread's loop (stream deliveries, resumed tasks) are drained
// before the first timer and after every timer, so work started by one timer
// is in place before the next one is considered.
class ManualClock final : public Clock {
public:
    // 2026-01-01T00:00:00Z unless told otherwise.
    explicit ManualClock(int64_t startMs = 1767225600000);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    int64_t nowMs() const override { return wallOffsetMs_ + elapsedMs_; }
    TimerHandle singleShot(int64_t ms, std::function<void()> callback) override;
    TimerHandle periodic(int64_t ms, std::function<void()> callback) override;

    // Moves virtual time forward by `ms`, firing every timer due by then.
    void advance(int64_t ms);
    // Sets the wall time without firing anything (as when the system clock is
    // adjusted); timers keep counting down in elapsed time.
    void setNow(int64_t ms) { wallOffsetMs_ = ms - elapsedMs_; }
    // Timers scheduled and not yet fired or cancelled (periodic ones count once).
    std::size_t pendingTimers() const { return queue_.size(); }
    // Milliseconds until the next timer is due; -1 when none is.
    int64_t msUntilNextTimer() const;

private:
    class Timer;
    friend class Timer;
    using Key = std::pair<int64_t, uint64_t>;  // due (elapsed ms), creation order

    TimerHandle schedule(int64_t ms, std::function<void()> callback, int64_t period);

    int64_t wallOffsetMs_;
    int64_t elapsedMs_ = 0;
    uint64_t nextSeq_ = 0;
    std::map<Key, std::shared_ptr<Timer>> queue_;
};

}  // namespace kavru
