#pragma once

// Times the named steps of one session operation ("sign-in", "sign-out",
// "session restore", "account deletion") and writes them to the debug log:
// a warning line for a step still running after 10 s, and one summary line
// when the operation ends.

#include "base/time/clock.h"

#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavru::auth {

class StepClock {
public:
    using Log = std::function<void(const QString& line)>;
    static constexpr int64_t kSlowStepMs = 10'000;

    // `log` defaults to the debug log.
    StepClock(QString label, Clock& clock, Log log = {});

    const QString& label() const { return state_->label; }

    // Runs `body` as the step `name`; its failure is passed on unchanged.
    QCoro::Task<> time(QString name, std::function<QCoro::Task<>()> body);
    // Writes "<label>: <total> ms (<step> <n> ms, <step> unfinished, …)".
    void done();

private:
    struct Step {
        QString name;
        std::optional<int64_t> ms;
    };
    struct State {
        QString label;
        Log log;
        int64_t startedMs = 0;
        std::vector<Step> steps;
    };
    // Shared with running steps, so a step may outlive a clock that is done.
    std::shared_ptr<State> state_;
    Clock& clock_;
};

}  // namespace kavru::auth
