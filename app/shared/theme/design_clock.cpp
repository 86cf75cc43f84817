#include "shared/theme/design_clock.h"

namespace kavru {

namespace {
Clock* g_clock = nullptr;
}

Clock& designClock() {
    return g_clock ? *g_clock : Clock::system();
}

void setDesignClock(Clock* clock) {
    g_clock = clock;
}

}  // namespace kavru
