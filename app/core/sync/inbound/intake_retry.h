#pragma once

// The router's intake of one conversation message: a conversation or
// sender not yet known locally is tried again 200 ms later, six intakes at
// most; the last plan counts. The waits hold up nothing but this message.

#include "base/time/clock.h"
#include "core/sync/inbound/intake_plan.h"

#include <QCoroTask>

#include <functional>

namespace kavru::sync {

using IntakeAttempt = std::function<QCoro::Task<InboundPlan>()>;

QCoro::Task<InboundPlan> intakeWithRetry(IntakeAttempt attempt, Clock& clock);

}  // namespace kavru::sync
