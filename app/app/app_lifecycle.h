#pragma once

// The one window state the rest of the program reads, derived from the
// application lifecycle while someone is signed in; the socket and the
// database follow it. Callers that must not trust a stale "focused" confirm
// it against the window first (`confirmedWindowState`).

#include "base/async/lifetime.h"
#include "base/stream/stream.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/session/session_services.h"
#include "core/notification/notification_ports.h"
#include "core/social/presence_sync.h"
#include "core/social/window_states.h"
#include "features/calls/share_stage.h"
#include "features/shell/shell_ports.h"
#include "platform/window/window_manager.h"

#include <QCoroTask>

#include <optional>

namespace kavru {

using AppWindowState = social::WindowState;

// What lifecycle changes do to the realtime socket.
class LifecycleSocket {
public:
    virtual ~LifecycleSocket() = default;
    // Closes the socket after `graceMs` unless resumed first (0: at once).
    virtual void onAppPaused(int64_t graceMs) = 0;
    // Calls off a pending pause; a paused socket connects again at once.
    virtual void onAppResumed() = 0;
};

// What lifecycle changes do to the database.
class LifecycleDatabase {
public:
    virtual ~LifecycleDatabase() = default;
    virtual QCoro::Task<bool> checkpoint() = 0;
    // Every watched message query reads again.
    virtual void notifyMessagesChanged() = 0;
};

// Asks the window itself.
class WindowFocusProbe {
public:
    virtual ~WindowFocusProbe() = default;
    // Nothing when the window could not be asked.
    virtual QCoro::Task<std::optional<AppWindowState>> currentWindowState() = 0;
    // One call per focus the window gains, until the subscription goes.
    virtual Subscription focusGained(std::function<void()> onFocus) = 0;
};

class WindowManagerFocusProbe final : public WindowFocusProbe {
public:
    explicit WindowManagerFocusProbe(WindowManager& window) : window_(window) {}
    QCoro::Task<std::optional<AppWindowState>> currentWindowState() override;
    Subscription focusGained(std::function<void()> onFocus) override;

private:
    WindowManager& window_;
};

// Also the window as the signed-in services see it (presence, unread
// counts): the same state and the same confirmation.
class AppLifecycleService final : public session::LifecycleObservation,
                                  public notification::WindowFocus,
                                  public social::WindowStates {
public:
    static constexpr int64_t kPauseGraceMs = 60'000;
    static constexpr int64_t kProbeLimitMs = 300;

    AppLifecycleService(LifecycleSocket& socket, LifecycleDatabase& db, WindowFocusProbe& probe, WindowManager& binding,
                        Clock& clock);
    ~AppLifecycleService() override;

    void start() override;
    void stop() override;
    bool observing() const { return observing_.active(); }

    void didChangeAppLifecycleState(LifecycleState state);

    AppWindowState windowState() const override { return windowState_; }
    Stream<AppWindowState>& windowStates() { return windowStates_; }
    Subscription onWindowState(std::function<void(AppWindowState)> listener) override {
        return windowStates_.listen(std::move(listener));
    }
    QCoro::Task<AppWindowState> confirmedWindowState() override;

private:
    void record(LifecycleState state);
    void endCorrection();
    void resumeStep();

    LifecycleSocket& socket_;
    LifecycleDatabase& db_;
    WindowFocusProbe& probe_;
    WindowManager& binding_;
    Clock& clock_;
    Subscription observing_;
    LifecycleState last_ = LifecycleState::resumed;
    AppWindowState windowState_ = AppWindowState::focused;
    bool correction_ = false;
    Subscription focusSubscription_;
    uint64_t generation_ = 0;
    Stream<AppWindowState> windowStates_;
    Lifetime lifetime_;
};

// Brings the main window to the front (a clicked notification).
class WindowManagerRaiser final : public notification::WindowRaiser {
public:
    explicit WindowManagerRaiser(WindowManager& window) : window_(window) {}
    QCoro::Task<void> raiseToFront() override;

private:
    WindowManager& window_;
};

// Every return of the application to the front, seen on the window itself
// (also while the lifecycle service is stopped): what the suspended page
// re-checks on.
class WindowResumeEvents final : public shell::ResumeEvents {
public:
    explicit WindowResumeEvents(WindowManager& window) : window_(window) {}
    Subscription onResumed(std::function<void()> onResume) override;

private:
    WindowManager& window_;
};

// Puts the window into full screen for the full-screen share view and out
// again, leaving alone a full screen the user chose.
class WindowFullScreenDisplay final : public WindowListener, public calls::ShareFullScreenDisplay {
public:
    explicit WindowFullScreenDisplay(WindowManager& window) : window_(window) {}
    ~WindowFullScreenDisplay() override;

    QCoro::Task<> enter() override;
    QCoro::Task<> exit() override;
    // The user or the desktop left full screen while entered.
    Stream<std::monostate>& endedByOs() override { return endedByOs_; }
    void onWindowLeaveFullScreen() override;

    bool entered() const { return entered_; }
    bool ownsFullScreen() const { return owns_; }

private:
    WindowManager& window_;
    bool entered_ = false;
    bool owns_ = false;
    Stream<std::monostate> endedByOs_;
};

}  // namespace kavru
