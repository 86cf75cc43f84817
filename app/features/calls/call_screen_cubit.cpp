/*
 * Keeps a call screen's state in step with the call and moves the screen on when the call is
 * answered or ends. Each change enters through follow(), which emits the new state first and then
 * starts a step. Steps that need the route on top leave a pending flag, and retry() tries them
 * again after a route change or an uncovering. `left_` is shared by replacing, leaving and
 * minimising, so only one of them happens per screen. The chrome's cubit is separate and runs on
 * one fade timer.
 */
#include "features/calls/call_screen_cubit.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/shell/shell_ports.h"

namespace kavru::calls {

namespace {

bool answeredState(CallState state) {
    return state == CallState::connecting || state == CallState::active;
}

CallScreenState firstScreenState(const CallBlocState& call, int64_t nowMs) {
    CallScreenState state;
    state.call = call;
    state.rememberedCaller = rememberedCallerOf(call).value_or(QString());
    state.nowMs = nowMs;
    return state;
}

}  // namespace

CallScreenCubit::CallScreenCubit(CallScreenKind kind, CallScreenCall& call, CallScreenPlace& place, CallerNames& names,
                                 Clock& clock, shell::LockScreen& lock)
    : Cubit(firstScreenState(call.callState(), clock.nowMs())),
      kind_(kind),
      call_(call),
      place_(place),
      names_(names),
      clock_(clock),
      lock_(lock) {
    states_ = call_.callStates().listen([this](const CallBlocState& next) { follow(next); });
    routes_ = place_.routeChanges().listen([this](const QString&) { retry(); });
    followTicker();
    // A screen made for a call that has already ended (its state came before
    // the screen) handles the end after its first frame, once its view
    // follows it.
    if (state().call.session.state == CallState::ended) afterFrame(&CallScreenCubit::ended);
    if (kind_ == CallScreenKind::incoming) {
        // A zero delay puts the lookup behind the constructor, so the view can show the fallback
        // name first.
        firstFrame_ = clock_.singleShot(0, [this] { spawn(resolveCaller(), "caller name"); });
    }
}

QCoro::Task<> CallScreenCubit::resolveCaller() {
    const CallBlocState& call = call_.callState();
    if (call.peerDisplayName) co_return;
    const QString peer = call.session.peerUserId.value_or(QString());
    if (peer.isEmpty()) co_return;
    std::optional<QString> name;
    try {
        name = co_await guarded(lifetime_, names_.callerName(peer, call.session.conversationId.value_or(QString())));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        // The fallback name stays.
        co_return;
    }
    if (name && !name->trimmed().isEmpty()) call_.addCallEvent(CallSetPeerDisplayName{name->trimmed()});
}

CallScreenCubit::~CallScreenCubit() {
    close();
}

void CallScreenCubit::onClose() {
    states_.cancel();
    frame_.cancel();
    firstFrame_.cancel();
    routes_.cancel();
    // Ends the waits of resolveCaller() and minimize(), so neither goes on with a closed screen.
    lifetime_.end();
    ticker_.cancel();
    endings_.close();
}

void CallScreenCubit::follow(const CallBlocState& next) {
    const CallBlocState previous = state().call;
    CallScreenState updated = state();
    updated.call = next;
    updated.nowMs = clock_.nowMs();
    const bool stateChanged = previous.session.state != next.session.state;
    if (stateChanged || previous.peerDisplayName != next.peerDisplayName) {
        // A state that names no caller leaves the remembered name alone, so the screen does not
        // lose it when the call's session is cleared.
        if (auto caller = rememberedCallerOf(next)) updated.rememberedCaller = *caller;
    }
    emitState(std::move(updated));
    followTicker();
    if (!stateChanged) return;
    if (answeredState(next.session.state) && kind_ != CallScreenKind::active) {
        afterFrame(&CallScreenCubit::answered);
    } else if (next.session.state == CallState::ended) {
        ended();
    }
}

void CallScreenCubit::followTicker() {
    if (!state().call.activeStartedAtMs) {
        ticker_.cancel();
        return;
    }
    // A ticker already running is kept. Restarting it on every call change would push the next
    // tick back, and frequent changes could hold the shown time still.
    if (ticker_.active()) return;
    ticker_ = clock_.periodic(1000, [this] {
        CallScreenState ticked = state();
        ticked.nowMs = clock_.nowMs();
        emitState(std::move(ticked));
    });
}

void CallScreenCubit::afterFrame(void (CallScreenCubit::*step)()) {
    frame_ = clock_.singleShot(0, [this, step] { (this->*step)(); });
}

void CallScreenCubit::answered() {
    replacePending_ = true;
    tryReplace();
}

void CallScreenCubit::tryReplace() {
    if (!replacePending_ || left_) return;
    // The call is looked at again: it may have ended since it was answered.
    const CallState now = call_.callState().session.state;
    if (now == CallState::ended) {
        replacePending_ = false;
        ended();
        return;
    }
    if (!answeredState(now)) {
        replacePending_ = false;
        return;
    }
    // `replacePending_` stays set here, so the next retry() takes the step up again.
    if (!onTop()) return;
    replacePending_ = false;
    // Set before the routes move: a route change told during the replacement calls retry(), which
    // must find nothing left to do.
    left_ = true;
    place_.replaceWithActive();
}

void CallScreenCubit::ended() {
    if (endHandled_) return;
    endHandled_ = true;
    replacePending_ = false;
    // The controller's state is preferred while it is still ended. If it has moved on, the
    // screen's own copy still holds the call that ended.
    endings_.add(call_.callState().session.state == CallState::ended ? call_.callState() : state().call);
    afterFrame(&CallScreenCubit::leaveWhenOnTop);
}

void CallScreenCubit::leaveWhenOnTop() {
    leavePending_ = true;
    tryLeave();
}

void CallScreenCubit::tryLeave() {
    if (!leavePending_ || left_) return;
    if (!onTop()) return;
    leavePending_ = false;
    left_ = true;
    place_.leave();
    // The reset comes after the leave, so the screen does not show an emptied call while still on
    // top.
    call_.addCallEvent(CallReset{});
}

void CallScreenCubit::retry() {
    tryReplace();
    tryLeave();
}

void CallScreenCubit::setCovered(bool covered) {
    if (covered_ == covered) return;
    covered_ = covered;
    if (!covered_) retry();
}

QCoro::Task<> CallScreenCubit::minimize() {
    if (left_) co_return;
    if (lock_.locked().value()) {
        const bool unlocked = co_await guarded(lifetime_, lock_.unlock());
        if (!unlocked) co_return;
    }
    // Checked again because the call may have ended, or another route come on top, while the
    // unlock was awaited.
    if (left_ || !onTop()) co_return;
    left_ = true;
    place_.leave();
}

CallChromeCubit::CallChromeCubit(Clock& clock) : Cubit(true), clock_(clock) {
    arm();
}

void CallChromeCubit::setStage(bool stage) {
    stage_ = stage;
    arm();
}

void CallChromeCubit::touched() {
    emitState(true);
    arm();
}

void CallChromeCubit::pointerMoved() {
    // Movement while the chrome is shown does not arm the fade. With a stage set at 0 s, a move at
    // 2 s still lets it hide at 3 s, while a tap at 2 s puts that off to 5 s.
    if (state()) return;
    emitState(true);
    arm();
}

void CallChromeCubit::arm() {
    // The old fade is cancelled first, so a timer from an earlier stage cannot hide the chrome of
    // the plain screen.
    fade_.cancel();
    if (!stage_) {
        emitState(true);
        return;
    }
    fade_ = clock_.singleShot(kFadeMs, [this] { emitState(false); });
}

}  // namespace kavru::calls
