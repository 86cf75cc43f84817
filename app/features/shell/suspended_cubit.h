#pragma once

// The suspended page's holder: it re-checks the suspension every minute and
// whenever the application comes back to the front, never two checks at
// once, and passes the sign-out request on.

#include "base/async/lifetime.h"
#include "base/state/state_holder.h"
#include "base/stream/subscription.h"
#include "base/time/clock.h"
#include "core/session/account_suspension.h"
#include "features/shell/shell_ports.h"
#include "features/shell/suspended_state.h"

namespace kavru::shell {

class SuspendedCubit final : public Cubit<SuspendedState> {
public:
    static constexpr int64_t kRecheckIntervalMs = 60'000;

    SuspendedCubit(const AccountSuspension& suspension, SuspensionCheck& check, SessionExit& session,
                   ResumeEvents& resumes, Clock& clock);

    // A check now, unless one is running; a failing check is ignored.
    void recheck();
    void signOut();

private:
    void onClose() override;
    QCoro::Task<> runCheck();

    SuspensionCheck& check_;
    SessionExit& session_;
    TimerHandle timer_;
    SubscriptionBag subscriptions_;
    Lifetime lifetime_;
};

}  // namespace kavru::shell
