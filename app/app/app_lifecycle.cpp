/*
 * Turns the lifecycle changes of the window manager into one window state and lets the socket and
 * the database follow. A change goes through record(), then a step for its state, and only then to
 * the listeners. Because a stored "focused" can be stale, confirmedWindowState() asks the window
 * through a probe with a time limit and may put a correction in its place. A correction lasts
 * until the next lifecycle change, a focus gain or a probe that finds the window focused.
 * generation_ joins the two paths: it moves with recorded changes and focus gains, so an answer
 * they overtook is dropped.
 */
#include "app/app_lifecycle.h"

#include "base/async/completer.h"
#include "base/async/event_loop.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

#include <exception>

namespace kavru {

namespace {

// Hidden, paused and detached share the return after the switch, which also catches a value
// outside the enumerators.
AppWindowState windowStateOf(LifecycleState state) {
    switch (state) {
    case LifecycleState::resumed:
        return AppWindowState::focused;
    case LifecycleState::inactive:
        return AppWindowState::visibleUnfocused;
    case LifecycleState::hidden:
    case LifecycleState::paused:
    case LifecycleState::detached:
        break;
    }
    return AppWindowState::hidden;
}

// A window listener that passes each focus on.
class FocusListener final : public WindowListener, public detail::SubscriptionTarget {
public:
    FocusListener(WindowManager& window, std::function<void()> onFocus)
        : window_(window), onFocus_(std::move(onFocus)) {}
    void onWindowFocus() override {
        if (active_) onFocus_();
    }
    // The flag falls before the listener is removed, so a second cancel returns at once and a late
    // focus call does nothing. An exception leaving this noexcept function would end the program.
    void cancel() noexcept override {
        if (!std::exchange(active_, false)) return;
        try {
            window_.removeListener(this);
        } catch (...) {}
    }
    bool active() const noexcept override { return active_; }

private:
    WindowManager& window_;
    std::function<void()> onFocus_;
    bool active_ = true;
};

// Keeps two empty answers apart: `answered` false means the probe threw or the limit ran out, true
// without a state means the window could not tell.
struct ProbeAnswer {
    bool answered = false;
    std::optional<AppWindowState> state;
};

QCoro::Task<> askProbe(WindowFocusProbe& probe, Completer<ProbeAnswer> done) {
    try {
        auto asked = probe.currentWindowState();
        std::optional<AppWindowState> state = co_await asked;
        done.complete(ProbeAnswer{true, state});
    } catch (...) {
        done.complete(ProbeAnswer{});
    }
}

}  // namespace

// Minimized is tested before visible, so a minimized window that still reports itself visible
// counts as hidden.
QCoro::Task<std::optional<AppWindowState>> WindowManagerFocusProbe::currentWindowState() {
    try {
        if (window_.isFocused()) co_return AppWindowState::focused;
        if (window_.isMinimized()) co_return AppWindowState::hidden;
        if (window_.isVisible()) co_return AppWindowState::visibleUnfocused;
        co_return AppWindowState::hidden;
    } catch (...) {
        log::warning("Lifecycle",
                     QStringLiteral("window focus probe failed: ") + log::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

Subscription WindowManagerFocusProbe::focusGained(std::function<void()> onFocus) {
    auto listener = std::make_shared<FocusListener>(window_, std::move(onFocus));
    // The window manager gets a raw pointer while the subscription gets the shared listener, so
    // cancel() must take the pointer out before the listener dies.
    window_.addListener(listener.get());
    return Subscription(listener);
}

AppLifecycleService::AppLifecycleService(LifecycleSocket& socket, LifecycleDatabase& db, WindowFocusProbe& probe,
                                         WindowManager& binding, Clock& clock)
    : socket_(socket), db_(db), probe_(probe), binding_(binding), clock_(clock) {}

AppLifecycleService::~AppLifecycleService() = default;

// Only record() runs here, so starting while paused does not pause the socket. Listeners hear of
// it only if the state differs: from the initial focused, a window found inactive adds
// visibleUnfocused, a resumed one adds nothing.
void AppLifecycleService::start() {
    if (observing_.active()) return;
    observing_ = binding_.onLifecycleState([this](LifecycleState state) { didChangeAppLifecycleState(state); });
    const AppWindowState before = windowState_;
    record(binding_.lifecycleState());
    if (windowState_ != before) windowStates_.add(windowState_);
}

void AppLifecycleService::stop() {
    observing_.cancel();
}

void AppLifecycleService::record(LifecycleState state) {
    last_ = state;
    ++generation_;
    correction_ = false;
    windowState_ = windowStateOf(state);
}

void AppLifecycleService::didChangeAppLifecycleState(LifecycleState state) {
    record(state);
    switch (state) {
    case LifecycleState::resumed:
        // Posted work may run after the service is gone, hence the guard, or after the application
        // has left resumed again, which resumeStep() checks through last_.
        postToThisThread([guard = lifetime_.guard(), this] {
            if (guard.alive()) resumeStep();
        });
        break;
    case LifecycleState::inactive:
        break;
    case LifecycleState::hidden: {
        // The socket stays open while hidden on the desktop; only the
        // database is brought up to date on disk.
        auto checkpoint = [](LifecycleDatabase& db) -> QCoro::Task<> {
            try {
                auto running = db.checkpoint();
                co_await running;
            } catch (...) {}
        };
        // Not awaited, so hiding does not wait for the disk. The database is a parameter and not a
        // capture, because parameters live on in the coroutine frame while the closure ends with
        // this block.
        spawn(checkpoint(db_), "database checkpoint on hide");
        break;
    }
    case LifecycleState::paused:
        socket_.onAppPaused(kPauseGraceMs);
        break;
    case LifecycleState::detached:
        socket_.onAppPaused(0);
        break;
    }
    windowStates_.add(windowState_);
}

void AppLifecycleService::resumeStep() {
    if (last_ != LifecycleState::resumed) return;
    socket_.onAppResumed();
    db_.notifyMessagesChanged();
}

void AppLifecycleService::endCorrection() {
    windowState_ = AppWindowState::focused;
    correction_ = false;
    windowStates_.add(AppWindowState::focused);
}

QCoro::Task<AppWindowState> AppLifecycleService::confirmedWindowState() {
    const AppWindowState believed = windowState_;
    // Only "focused" and an earlier correction need asking; other states come straight from the
    // lifecycle.
    if (believed != AppWindowState::focused && !correction_) co_return believed;
    if (!focusSubscription_.active()) {
        focusSubscription_ = probe_.focusGained([this] {
            ++generation_;
            if (correction_) endCorrection();
        });
    }
    const uint64_t generation = generation_;
    auto guard = lifetime_.guard();

    Completer<ProbeAnswer> done;
    // The timer and the probe share one completer, so a probe that hangs holds the caller for 300
    // ms at most.
    TimerHandle limit = clock_.singleShot(kProbeLimitMs, [done]() mutable { done.complete(ProbeAnswer{}); });
    spawn(askProbe(probe_, done), "window focus probe");
    auto waiting = done.future();
    const ProbeAnswer answer = co_await waiting;
    // The service may have been destroyed during the wait, so no member is touched before this
    // test; `believed` lives in the coroutine frame.
    if (!guard.alive()) co_return believed;
    limit.cancel();

    // If generation_ was 7 at the question and a focus gain made it 8, an answer of "hidden" is
    // out of date and the current state is returned.
    if (!answer.answered || generation_ != generation) co_return windowState_;
    if (!answer.state || *answer.state == believed) co_return believed;
    if (*answer.state != AppWindowState::focused) {
        windowState_ = *answer.state;
        correction_ = true;
        co_return windowState_;
    }
    // Reached only when the window says focused but the belief did not, so a correction was in
    // force when the call began.
    endCorrection();
    co_return AppWindowState::focused;
}

QCoro::Task<void> WindowManagerRaiser::raiseToFront() {
    try {
        window_.raise();
    } catch (...) {
        log::warning("Window", QStringLiteral("window raise failed: ") + log::errorText(std::current_exception()));
    }
    co_return;
}

Subscription WindowResumeEvents::onResumed(std::function<void()> onResume) {
    return window_.onLifecycleState([onResume = std::move(onResume)](LifecycleState state) {
        if (state == LifecycleState::resumed) onResume();
    });
}

WindowFullScreenDisplay::~WindowFullScreenDisplay() {
    if (entered_) {
        try {
            window_.removeListener(this);
        } catch (...) {}
    }
}

QCoro::Task<> WindowFullScreenDisplay::enter() {
    if (entered_) co_return;
    entered_ = true;
    try {
        window_.addListener(this);
        if (!window_.isFullScreen()) {
            // Set only when the window was not yet full screen; exit() reads it to decide whether
            // to leave full screen.
            owns_ = true;
            window_.setFullScreen(true);
        }
    } catch (...) {
        log::warning("Window", QStringLiteral("full screen enter failed: ") + log::errorText(std::current_exception()));
    }
}

QCoro::Task<> WindowFullScreenDisplay::exit() {
    if (!entered_) co_return;
    // Cleared before the window is touched, so the leave that exit() causes is not reported
    // through endedByOs_.
    entered_ = false;
    const bool owned = std::exchange(owns_, false);
    try {
        window_.removeListener(this);
        if (owned) window_.setFullScreen(false);
    } catch (...) {
        log::warning("Window", QStringLiteral("full screen exit failed: ") + log::errorText(std::current_exception()));
    }
}

void WindowFullScreenDisplay::onWindowLeaveFullScreen() {
    if (!entered_) return;
    bool still = false;
    try {
        still = window_.isFullScreen();
    } catch (...) {
        still = false;
    }
    // A leave event while the window is still full screen is ignored. Otherwise ownership is
    // dropped but entered_ stays set, so a later exit() just removes the listener.
    if (still || !entered_) return;
    owns_ = false;
    endedByOs_.add(std::monostate{});
}

}  // namespace kavru
