#pragma once

// Keeps a room participant marked as speaking for a short while after the
// room stops reporting it, so the speaking light does not flicker between
// words. The local participant is the empty identity.

#include "base/time/clock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace kavru::calls {

class SpeakingHold {
public:
    static constexpr int64_t kHoldMs = 300;

    // `changed` runs whenever a held identity is let go by its timer.
    SpeakingHold(Clock& clock, std::function<void()> changed);
    SpeakingHold(const SpeakingHold&) = delete;
    SpeakingHold& operator=(const SpeakingHold&) = delete;

    // `raw`: the identities reported speaking now. Answers the identities
    // held as speaking.
    const std::set<QString>& apply(const std::set<QString>& raw);
    // Forgets everything, pending releases included (the room is gone).
    void clear();

private:
    Clock& clock_;
    std::function<void()> changed_;
    std::set<QString> held_;
    std::map<QString, TimerHandle> releases_;
};

}  // namespace kavru::calls
