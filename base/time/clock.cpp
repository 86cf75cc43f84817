/*
 * Implements the real clock on QTimer and builds coroutine sleep on top of whichever clock it is
 * called on. Each request makes a shared timer object and starts it; the returned handle is its
 * only lasting owner, so dropping the handle stops the timer. A timeout reaches the object through
 * a weak pointer and then runs the callback. Sleeping is a single-shot timer whose callback
 * resumes the coroutine.
 */
#include "base/time/clock.h"

#include "base/async/spawn.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <climits>
#include <coroutine>

namespace kavru {
namespace {

// GCC 12 may copy an awaiter, so the timer handle is shared between copies.
struct SleepAwaiter {
    SleepAwaiter(Clock& c, int64_t duration) : clock(&c), ms(duration) {}
    Clock* clock;
    int64_t ms;
    // Held by the awaiter so that destroying a coroutine while it sleeps also cancels the timer,
    // which would otherwise resume a dead frame.
    std::shared_ptr<TimerHandle> handle = std::make_shared<TimerHandle>();

    // Even a sleep of 0 ms suspends, so the coroutine goes on from a timer callback and not
    // straight through.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        *handle = clock->singleShot(ms, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

class QtTimer final : public detail::TimerControl, public std::enable_shared_from_this<QtTimer> {
public:
    QtTimer(std::function<void()> callback, bool repeat) : callback_(std::move(callback)), repeat_(repeat) {}
    ~QtTimer() override { cancel(); }

    void start(int64_t ms) {
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeat_);
        // This needs an owning shared_ptr to exist already, so start() cannot move into the
        // constructor. A strong capture would let the timer and its connection keep each other
        // alive until cancel().
        std::weak_ptr<QtTimer> weak = weak_from_this();
        QObject::connect(timer_, &QTimer::timeout, timer_, [weak] {
            if (auto self = weak.lock()) {
                self->fire();
            }
        });
        // The limits keep the cast to int in range: -5 becomes 0 for a single shot but 1 for a
        // periodic timer.
        timer_->start(static_cast<int>(std::clamp<int64_t>(ms, repeat_ ? 1 : 0, INT_MAX)));
        active_ = true;
    }

    void cancel() override {
        active_ = false;
        callback_ = nullptr;
        // Taking the pointer out first makes a repeated cancel() harmless, as when the destructor
        // follows the handle's own call.
        if (QTimer* timer = std::exchange(timer_, nullptr)) {
            timer->stop();
            if (firing_) {
                timer->deleteLater();  // it is inside its own timeout signal
            } else {
                delete timer;
            }
        }
    }

    bool active() const override { return active_; }

private:
    void fire() {
        if (!active_) {
            return;
        }
        auto keepAlive = shared_from_this();
        firing_ = true;
        std::function<void()> callback;
        if (repeat_) {
            callback = callback_;  // the callback may cancel (and clear) itself
        } else {
            // Cleared before the call, so a single-shot callback that asks its handle already
            // finds it inactive.
            active_ = false;
            callback = std::move(callback_);
            callback_ = nullptr;
        }
        try {
            callback();
        } catch (...) {
            // Nothing may escape into the event loop.
            detail::logEscapedException("timer callback");
        }
        firing_ = false;
    }

    std::function<void()> callback_;
    QTimer* timer_ = nullptr;
    bool repeat_ = false;
    bool active_ = false;
    bool firing_ = false;
};

class SystemClock final : public Clock {
public:
    int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    TimerHandle singleShot(int64_t ms, std::function<void()> callback) override {
        return make(ms, std::move(callback), false);
    }

    TimerHandle periodic(int64_t ms, std::function<void()> callback) override {
        return make(ms, std::move(callback), true);
    }

private:
    static TimerHandle make(int64_t ms, std::function<void()> callback, bool repeat) {
        auto timer = std::make_shared<QtTimer>(std::move(callback), repeat);
        timer->start(ms);
        return TimerHandle(std::move(timer));
    }
};

}  // namespace

QCoro::Task<> Clock::sleep(int64_t ms) {
    // Named, not a braced temporary: GCC 12 destroys those twice.
    SleepAwaiter awaiter(*this, ms);
    co_await awaiter;
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace kavru
