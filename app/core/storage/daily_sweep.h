#pragma once

// Sweeps aged encryption state once at start and then once a day.

#include "base/time/clock.h"

#include <optional>

namespace kavru::storage {

class AppDatabase;

class DailySweep {
public:
    static constexpr int64_t kPeriodMs = 86'400'000;

    DailySweep(AppDatabase& db, Clock& clock);

    // The first call sweeps at once and starts the daily timer; later calls do nothing.
    void start();
    // Starts one sweep without waiting for it; a failure is logged.
    void sweepNow();

private:
    AppDatabase& db_;
    Clock& clock_;
    std::optional<TimerHandle> timer_;
};

}  // namespace kavru::storage
