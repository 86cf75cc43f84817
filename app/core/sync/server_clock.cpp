#include "core/sync/server_clock.h"

#include <cmath>

namespace kavru::sync {

int64_t smoothedOffset(std::optional<int64_t> previous, int64_t sample) {
    if (!previous) return sample;
    const long double mixed = (static_cast<long double>(sample) + 3.0L * static_cast<long double>(*previous)) / 4.0L;
    return static_cast<int64_t>(std::floor(mixed));
}

void ServerClockAlign::noteServerTime(int64_t serverMs) {
    offset_ = smoothedOffset(offset_, serverMs - clock_.nowMs());
}

int64_t ServerClockAlign::estimatedServerNowMs() const {
    return clock_.nowMs() + offset_.value_or(0);
}

QDateTime ServerClockAlign::estimatedServerNow() const {
    return QDateTime::fromMSecsSinceEpoch(estimatedServerNowMs());
}

}  // namespace kavru::sync
