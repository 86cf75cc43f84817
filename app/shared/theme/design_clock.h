#pragma once

#include "base/time/clock.h"

namespace kavru {

// The clock of the design's timers (theme blend, toasts, the popover reopen
// guard). The system clock unless a test installs a manual one before the
// views are made.
Clock& designClock();
void setDesignClock(Clock* clock);

}  // namespace kavru
