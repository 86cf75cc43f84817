// The call's own screen share: the box, the source list with its pictures,
// start, switch, quality, sound and stop. Every operation waits on the
// room; a result that finishes after its call ended or changed is not
// shown, and a share it started is stopped again.
#include "features/calls/call_bloc.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

#include <utility>

namespace kavru::calls {

namespace {

// Tags each warning of the share steps below, so their failures stand together in the log.
constexpr std::string_view kCallShareLog = "calls";

// The share as an operation leaves it when it failed with `refusal`.
voice::LocalShareState callShareRefused(voice::LocalShareState share, voice::ShareRefusal refusal) {
    // `running` is not touched, so a refused switch or quality change still describes the share
    // that ran before it. A refused start carries no running share, because startShare() returns
    // early when one runs.
    share.isPending = false;
    share.refusal = refusal;
    return share;
}

}  // namespace

// Answers at once without adding a refusal of its own. Only the pending mark is cleared, and the
// rest of `share` goes back as it came.
QCoro::Task<voice::LocalShareState> RoomlessShareRunner::askForBox(voice::LocalShareState share) {
    share.isPending = false;
    co_return share;
}

// There is no room to ask for sources, so the list already in `share` is handed back unchanged.
QCoro::Task<voice::LocalShareState> RoomlessShareRunner::enumerateMonitors(voice::LocalShareState share) {
    share.isPending = false;
    co_return share;
}

// The callback is dropped and an empty subscription returned, so no pictures ever arrive through
// this runner.
Subscription RoomlessShareRunner::followPictures(const voice::LocalShareState&,
                                                 std::function<void(const voice::SharePictures&)>) {
    return {};
}

// Answers with a refusal instead of throwing, so runShareStep() settles it like any other result
// and no warning is logged.
QCoro::Task<voice::LocalShareState> RoomlessShareRunner::start(voice::LocalShareState share, QString,
                                                               voice::ShareQuality, bool) {
    co_return callShareRefused(std::move(share), voice::ShareRefusal::startFailed);
}

QCoro::Task<voice::LocalShareState> RoomlessShareRunner::switchMonitor(voice::LocalShareState share, QString) {
    co_return callShareRefused(std::move(share), voice::ShareRefusal::switchFailed);
}

QCoro::Task<voice::LocalShareState> RoomlessShareRunner::changeQuality(voice::LocalShareState share,
                                                                       voice::ShareQuality) {
    co_return callShareRefused(std::move(share), voice::ShareRefusal::qualityFailed);
}

// The asked value is ignored: a running share comes back with its sound off even when `true` was
// asked for.
QCoro::Task<voice::LocalShareState> RoomlessShareRunner::setSound(voice::LocalShareState share, bool) {
    share.isPending = false;
    if (share.running) share.running->sound = false;
    co_return share;
}

// Clears the old refusal together with the running share, so the state it returns is that of a
// share neither running nor refused.
QCoro::Task<voice::LocalShareState> RoomlessShareRunner::stop(voice::LocalShareState share) {
    share.running.reset();
    share.isPending = false;
    share.refusal.reset();
    co_return share;
}

// Asked again after each wait, because the call may have changed meanwhile. The state alone is not
// enough: if call A ended and call B is active by then, only the id tells that A's result is late.
bool CallBloc::shareBelongs(const QString& callId) const {
    return callState() == CallState::active && currentIs(callId);
}

// Returned as a shared pointer so that a step can hold its runner through a wait, and compare it
// afterwards to see whether the call's runner was replaced.
std::shared_ptr<voice::ShareRunner> CallBloc::shareRunner() const {
    return shareRunner_ ? shareRunner_ : roomlessShare_;
}

// Every share state shown by these operations passes through here, so the refusal's home is set
// whatever the runner answered. The call state is copied at this moment and only its share
// replaced, which keeps changes made to the other fields during a wait.
void CallBloc::publishShare(voice::LocalShareState share) {
    share.refusalHome = voice::ShareRefusalHome::surface;
    auto next = state();
    next.share = std::move(share);
    emitState(std::move(next));
}

// Decides between three outcomes: a result for the same call and runner is shown, a late one with
// a running share is stopped, and a late one without is dropped. If a start for call A finishes
// once B is current, its share is stopped and B's state stays as it is.
void CallBloc::settleShare(const QString& callId, const std::shared_ptr<voice::ShareRunner>& runner,
                           voice::LocalShareState result) {
    if (shareBelongs(callId) && shareRunner() == runner) {
        publishShare(std::move(result));
    } else if (result.running) {
        // The stop goes to the runner that did the step, not to shareRunner(), which may be a
        // different one by now.
        stopShareOf(runner, std::move(result));
    }
}

void CallBloc::stopShareOf(std::shared_ptr<voice::ShareRunner> runner, voice::LocalShareState share) {
    // Runner and share are parameters, not captures: parameters are kept in the coroutine's own
    // frame, while captures would be gone with the temporary lambda after the first suspension. No
    // member of the bloc is used, so the stop does not depend on the bloc's lifetime.
    spawn(
        [](std::shared_ptr<voice::ShareRunner> runner, voice::LocalShareState share) -> QCoro::Task<> {
            try {
                auto stopping = runner->stop(std::move(share));
                co_await std::move(stopping);
            } catch (...) {
                log::warning(kCallShareLog,
                             QStringLiteral("call share stop: ") + log::errorText(std::current_exception()));
            }
        }(std::move(runner), std::move(share)),
        "call share stop");
}

QCoro::Task<> CallBloc::askForShareBox(std::function<void()> open) {
    const auto guard = lifetime_.guard();
    if (callState() != CallState::active || !currentCallId_) co_return;
    // Copied before the wait, since `currentCallId_` may name another call, or none, afterwards.
    const QString callId = *currentCallId_;
    auto asking = shareRunner()->askForBox(state().share);
    voice::LocalShareState share = co_await guarded(guard, std::move(asking));
    if (!shareBelongs(callId)) co_return;
    // Read before `share` is moved from on the next line. `open` runs after the publish, so the
    // box finds the new share state.
    const bool refused = share.refusal.has_value();
    publishShare(std::move(share));
    if (!refused && open) open();
}

QCoro::Task<> CallBloc::listShareSources() {
    const auto guard = lifetime_.guard();
    if (callState() != CallState::active || !currentCallId_) co_return;
    const QString callId = *currentCallId_;
    const auto runner = shareRunner();
    auto listing = runner->enumerateMonitors(state().share);
    voice::LocalShareState listed = co_await guarded(guard, std::move(listing));
    // A list from a replaced runner is dropped too: its sources would be offered to a runner that
    // did not list them.
    if (!shareBelongs(callId) || shareRunner() != runner) co_return;
    publishShare(listed);
    // Pictures keep arriving after this coroutine has ended, so each delivery checks the guard
    // first, before any member is read, and then the call. They are merged into the share as it is
    // at that time, not into `listed`, so a share started since the listing is kept.
    sharePictures_ = runner->followPictures(listed, [this, guard, callId](const voice::SharePictures& pictures) {
        if (!guard.alive() || !shareBelongs(callId)) return;
        publishShare(state().share.withPictures(pictures));
    });
}

// Shows the share pending while `step` runs on the call's runner, then
// settles what it answered; a failed step is `refusal`.
QCoro::Task<> CallBloc::runShareStep(QString what, voice::ShareRefusal refusal, ShareStep step) {
    const auto guard = lifetime_.guard();
    // Read without a check: startShare(), switchShare() and changeShareQuality() return before
    // this step when there is no current call.
    const QString callId = *currentCallId_;
    const auto runner = shareRunner();
    voice::LocalShareState asked = state().share;
    // Two copies are made: `asked`, free of the last refusal and not pending, goes to the runner,
    // and `pending` is only shown. A failure is built from `asked`, so a failed switch ends with
    // the former share still running, `switchFailed` set and the pending mark gone.
    asked.refusal.reset();
    asked.isPending = false;
    voice::LocalShareState pending = asked;
    pending.isPending = true;
    publishShare(pending);
    voice::LocalShareState result;
    try {
        auto running = step(*runner, asked);
        result = co_await guarded(guard, std::move(running));
    } catch (const OwnerGone&) {
        // The bloc is gone, so nothing below may run: settling would read its members.
        throw;
    } catch (...) {
        log::warning(kCallShareLog, QStringLiteral("call share ") + what + QStringLiteral(": ") +
                                        log::errorText(std::current_exception()));
        result = callShareRefused(asked, refusal);
    }
    settleShare(callId, runner, std::move(result));
}

QCoro::Task<> CallBloc::startShare(CallShareRequested event) {
    // A second start while a share runs is dropped without a refusal; moving to another source is
    // switchShare()'s work.
    if (callState() != CallState::active || !currentCallId_ || state().share.running) co_return;
    co_await runShareStep(QStringLiteral("start"), voice::ShareRefusal::startFailed,
                          [event](voice::ShareRunner& runner, voice::LocalShareState asked) {
                              return runner.start(std::move(asked), event.sourceId, event.quality, event.sound);
                          });
}

QCoro::Task<> CallBloc::switchShare(QString sourceId) {
    if (callState() != CallState::active || !currentCallId_ || !state().share.running) co_return;
    co_await runShareStep(QStringLiteral("switch"), voice::ShareRefusal::switchFailed,
                          [sourceId](voice::ShareRunner& runner, voice::LocalShareState asked) {
                              return runner.switchMonitor(std::move(asked), sourceId);
                          });
}

QCoro::Task<> CallBloc::changeShareQuality(voice::ShareQuality quality) {
    const auto& running = state().share.running;
    // Choosing the quality that already runs returns here, before the share would be shown pending
    // for nothing.
    if (callState() != CallState::active || !currentCallId_ || !running || running->quality == quality) co_return;
    co_await runShareStep(QStringLiteral("quality"), voice::ShareRefusal::qualityFailed,
                          [quality](voice::ShareRunner& runner, voice::LocalShareState asked) {
                              return runner.changeQuality(std::move(asked), quality);
                          });
}

// Runs `step` on the call's runner without showing the share pending, and
// shows what it answered; a failed step changes nothing.
QCoro::Task<> CallBloc::runQuietShareStep(QString what, ShareStep step) {
    const auto guard = lifetime_.guard();
    const QString callId = *currentCallId_;
    const auto runner = shareRunner();
    voice::LocalShareState result;
    try {
        // The share is passed as it stands, including a refusal still shown, since this step does
        // not clear it first.
        auto running = step(*runner, state().share);
        result = co_await guarded(guard, std::move(running));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        log::warning(kCallShareLog, QStringLiteral("call share ") + what + QStringLiteral(": ") +
                                        log::errorText(std::current_exception()));
        // Nothing is published, so after a failed stop the share still shows as running and can be
        // stopped again.
        co_return;
    }
    // A late result is dropped, not stopped as in settleShare(), because the sound and stop steps
    // do not start a share.
    if (shareBelongs(callId) && shareRunner() == runner) publishShare(std::move(result));
}

QCoro::Task<> CallBloc::setShareSound(bool on) {
    if (callState() != CallState::active || !currentCallId_ || !state().share.running) co_return;
    co_await runQuietShareStep(QStringLiteral("sound"), [on](voice::ShareRunner& runner, voice::LocalShareState share) {
        return runner.setSound(std::move(share), on);
    });
}

QCoro::Task<> CallBloc::stopShare() {
    if (callState() != CallState::active || !currentCallId_ || !state().share.running) co_return;
    co_await runQuietShareStep(QStringLiteral("stop"), [](voice::ShareRunner& runner, voice::LocalShareState share) {
        return runner.stop(std::move(share));
    });
}

}  // namespace kavru::calls
