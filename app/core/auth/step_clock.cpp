#include "core/auth/step_clock.h"

#include "base/log/log.h"

#include <exception>

namespace kavru::auth {

StepClock::StepClock(QString label, Clock& clock, Log log) : state_(std::make_shared<State>()), clock_(clock) {
    state_->label = std::move(label);
    state_->log = log ? std::move(log) : Log([](const QString& line) { log::debug("session", line); });
    state_->startedMs = clock.nowMs();
}

QCoro::Task<> StepClock::time(QString name, std::function<QCoro::Task<>()> body) {
    const std::shared_ptr<State> state = state_;
    Clock& clock = clock_;
    const std::size_t index = state->steps.size();
    state->steps.push_back(Step{name, std::nullopt});
    const int64_t began = clock.nowMs();
    TimerHandle slow = clock.singleShot(kSlowStepMs, [state, name] {
        state->log(state->label + QStringLiteral(": ") + name + QStringLiteral(" still running after 10 s"));
    });
    std::exception_ptr failure;
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    slow.cancel();
    state->steps[index].ms = clock.nowMs() - began;
    if (failure) std::rethrow_exception(failure);
}

void StepClock::done() {
    QStringList parts;
    for (const Step& step : state_->steps) {
        parts << step.name + (step.ms ? QStringLiteral(" %1 ms").arg(*step.ms) : QStringLiteral(" unfinished"));
    }
    state_->log(QStringLiteral("%1: %2 ms (%3)")
                    .arg(state_->label)
                    .arg(clock_.nowMs() - state_->startedMs)
                    .arg(parts.join(QStringLiteral(", "))));
}

}  // namespace kavru::auth
