/*
 * Keeps the suspended page's state current. The timer and the resume event both call recheck,
 * which raises the checking flag and spawns runCheck; runCheck lowers the flag when the check
 * ends, failed or not. signOut only asks the session, and the signingOut flag comes back through a
 * subscription.
 */
#include "features/shell/suspended_cubit.h"

#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"

namespace kavru::shell {

SuspendedCubit::SuspendedCubit(const AccountSuspension& suspension, SuspensionCheck& check, SessionExit& session,
                               ResumeEvents& resumes, Clock& clock)
    : Cubit(SuspendedState{suspension.reason.trimmed(), session.signingOut().value(), false}),
      check_(check),
      session_(session) {
    timer_ = clock.periodic(kRecheckIntervalMs, [this] { recheck(); });
    subscriptions_ += resumes.onResumed([this] { recheck(); });
    subscriptions_ += session.signingOut().changes().listen([this](const bool& signingOut) {
        SuspendedState next = state();
        next.signingOut = signingOut;
        emitState(next);
    });
}

void SuspendedCubit::recheck() {
    if (isClosed() || state().checking) return;
    SuspendedState next = state();
    next.checking = true;
    // Raised before the task is spawned, so a timer tick or resume during the wait returns early.
    emitState(next);
    spawn(runCheck(), "suspension re-check");
}

QCoro::Task<> SuspendedCubit::runCheck() {
    const LifetimeGuard alive = lifetime_.guard();
    try {
        auto checking = check_.recheck();
        co_await std::move(checking);
    } catch (const std::exception&) {
        log::info("Shell",
                  QStringLiteral("suspension re-check failed: %1").arg(log::errorText(std::current_exception())));
    }
    // The holder may have closed during the wait; its state is then left alone.
    if (!alive) co_return;
    // Read afresh, so a signingOut change made during the wait is kept.
    SuspendedState next = state();
    next.checking = false;
    emitState(next);
}

void SuspendedCubit::signOut() {
    if (isClosed() || state().signingOut) return;
    session_.requestSignOut();
}

void SuspendedCubit::onClose() {
    timer_.cancel();
    subscriptions_.cancelAll();
    lifetime_.end();
}

}  // namespace kavru::shell
