#pragma once

// The smoothed offset between the service's clock and the local clock,
// learned from the server timestamps of inbound messages.

#include "base/time/clock.h"
#include "core/network/server_time.h"

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace kavru::sync {

class ServerClockAlign final : public ServerTime {
public:
    explicit ServerClockAlign(Clock& clock) : clock_(clock) {}

    // Folds one sample (service time minus local time) into the offset:
    // the first sample is taken as it is, later ones as 1/4 new + 3/4 old,
    // rounded toward negative infinity.
    void noteServerTime(int64_t serverMs);
    std::optional<int64_t> offsetMs() const { return offset_; }
    int64_t estimatedServerNowMs() const override;
    QDateTime estimatedServerNow() const;

private:
    Clock& clock_;
    std::optional<int64_t> offset_;
};

// The smoothing step on its own.
int64_t smoothedOffset(std::optional<int64_t> previous, int64_t sample);

}  // namespace kavru::sync
