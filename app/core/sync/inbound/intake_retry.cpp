#include "core/sync/inbound/intake_retry.h"

namespace kavru::sync {

QCoro::Task<InboundPlan> intakeWithRetry(IntakeAttempt attempt, Clock& clock) {
    int made = 0;
    while (true) {
        auto task = attempt();
        InboundPlan plan = co_await task;
        ++made;
        if (!intakeWorthRetrying(plan, made)) co_return plan;
        co_await clock.sleep(kIntakeRetryWaitMs);
    }
}

}  // namespace kavru::sync
