#pragma once

// The live countdown behind every wait of the account screens: N, N−1, …,
// 1, 0, one step a second on the injected clock, then it stops. Giving it a
// different number of seconds restarts it; the same number changes nothing.
// Destroying it stops its timer.

#include "base/time/clock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kavru::account {

class AuthCountdown {
public:
    // `changed` runs after every step (not for the start itself).
    AuthCountdown(Clock& clock, std::function<void()> changed);

    // Starts from `seconds` unless that is the number it was last given.
    void setSeconds(int64_t seconds);
    // Starts from `seconds` in every case.
    void restart(int64_t seconds);
    // Stops and forgets the number it was given.
    void reset();

    int64_t remaining() const { return remaining_; }
    bool running() const { return timer_.active(); }

private:
    void tick();

    Clock& clock_;
    std::function<void()> changed_;
    std::optional<int64_t> given_;
    int64_t remaining_ = 0;
    TimerHandle timer_;
};

}  // namespace kavru::account
