#pragma once

// One call screen (incoming, outgoing or active) following the call: the
// name it remembers (the incoming screen asks once, after its first frame,
// for a stored name of a caller the controller cannot name), the running time, the move to the active screen once
// the call is answered, and the end of the call handled once: its notice,
// then the leave and the controller's reset. A step that needs the screen's
// route on top waits while it is not (a dialog over it, another route
// pushed) and runs when it is on top again.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/stream.h"
#include "base/time/clock.h"
#include "features/calls/call_screen_ports.h"
#include "features/calls/call_screen_rules.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace kavru::shell {
class LockScreen;
}  // namespace kavru::shell

namespace kavru::calls {

struct CallScreenState {
    CallBlocState call;
    // The caller as last known while the screen followed the call.
    QString rememberedCaller;
    // The time the running duration is measured to.
    int64_t nowMs = 0;
    bool operator==(const CallScreenState&) const = default;
};

class CallScreenCubit final : public Cubit<CallScreenState> {
public:
    CallScreenCubit(CallScreenKind kind, CallScreenCall& call, CallScreenPlace& place, CallerNames& names, Clock& clock,
                    shell::LockScreen& lock);
    ~CallScreenCubit() override;

    CallScreenKind kind() const { return kind_; }

    // The ended call, once per screen, when its end is handled.
    Stream<CallBlocState>& endings() { return endings_; }

    void accept() { call_.addCallEvent(CallAcceptIncoming{}); }
    void decline() { call_.addCallEvent(CallDeclineIncoming{}); }
    void cancel() { call_.addCallEvent(CallCancelOutgoing{}); }
    void hangUp() { call_.addCallEvent(CallHangup{}); }
    void toggleMute() { call_.addCallEvent(CallToggleMute{}); }
    void toggleCamera() { call_.addCallEvent(CallCameraToggled{}); }

    // Leaves by the user's decision (minimising): once the device lock lets
    // it, and only while the route is on top. The call goes on.
    QCoro::Task<> minimize();

    // A dialog stands over the screen (its route is not on top meanwhile).
    void setCovered(bool covered);

protected:
    void onClose() override;

private:
    void follow(const CallBlocState& next);
    QCoro::Task<> resolveCaller();
    void followTicker();
    void afterFrame(void (CallScreenCubit::*step)());
    void answered();
    void ended();
    void leaveWhenOnTop();
    void tryReplace();
    void tryLeave();
    void retry();
    bool onTop() const { return !covered_ && place_.onTop(); }

    const CallScreenKind kind_;
    CallScreenCall& call_;
    CallScreenPlace& place_;
    CallerNames& names_;
    Clock& clock_;
    shell::LockScreen& lock_;
    Stream<CallBlocState> endings_;
    bool covered_ = false;
    bool endHandled_ = false;
    bool replacePending_ = false;
    bool leavePending_ = false;
    bool left_ = false;
    TimerHandle frame_;
    TimerHandle firstFrame_;
    TimerHandle ticker_;
    Subscription states_;
    Subscription routes_;
    Lifetime lifetime_;
};

// The chrome of the active screen (top bar and controls): shown at first;
// with a picture on stage it hides 3 s after it was last armed. The plain
// screen never hides it.
class CallChromeCubit final : public Cubit<bool> {
public:
    static constexpr int64_t kFadeMs = 3000;

    explicit CallChromeCubit(Clock& clock);

    bool shown() const { return state(); }
    // Whether a picture is on stage; every new input arms the fade again.
    void setStage(bool stage);
    // A tap no control took: shows the chrome and arms the fade.
    void touched();
    // A pointer moved over the screen: shows the chrome only while hidden.
    void pointerMoved();

protected:
    void onClose() override { fade_.cancel(); }

private:
    void arm();

    Clock& clock_;
    bool stage_ = false;
    TimerHandle fade_;
};

}  // namespace kavru::calls
