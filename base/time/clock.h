#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace kavru {

namespace detail {
// What a TimerHandle controls; each clock implements it.
class TimerControl {
public:
    virtual ~TimerControl() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
};
}  // namespace detail

// Owns one scheduled timer: destroying it or cancel() stops the timer. A
// callback may destroy or cancel its own handle. Move-only.
class TimerHandle {
public:
    TimerHandle() noexcept = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerControl> control) noexcept : control_(std::move(control)) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    void cancel() noexcept {
        if (auto control = std::move(control_)) {
            control->cancel();
        }
    }
    // True while a single-shot timer has not fired yet or a periodic one runs.
    bool active() const noexcept { return control_ && control_->active(); }

private:
    std::shared_ptr<detail::TimerControl> control_;
};

// Time as every component sees it. Timers run their callbacks on the thread
// that created them (the system clock) or inside ManualClock::advance (tests).
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since the epoch.
    virtual int64_t nowMs() const = 0;
    // Calls `callback` once after `ms` (0 or less: as soon as possible).
    virtual TimerHandle singleShot(int64_t ms, std::function<void()> callback) = 0;
    // Calls `callback` every `ms` (at least 1) until the handle goes.
    virtual TimerHandle periodic(int64_t ms, std::function<void()> callback) = 0;

    // Resumes after `ms` on this clock.
    QCoro::Task<> sleep(int64_t ms);

    // The real clock: wall time and QTimer-based timers.
    static Clock& system();
};

}  // namespace kavru
