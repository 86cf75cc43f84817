#include "shared/thread/hero_flight.h"

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

// The flight stands at its start before it begins, exactly at its end from
// the end on (also for a flight of no length), and between the two on the
// eased curve, which is past the middle at half time.
TEST(HeroFlightTest, FramesAlongTheFlight) {
    const HeroFrame from{QRectF(40, 420, 200, 150), 16};
    const HeroFrame to{QRectF(0, 56, 900, 675), 0};
    struct Case {
        int64_t elapsed, duration;
        std::optional<HeroFrame> exactly;
    };
    const Case cases[] = {
        {0, 260, from}, {-5, 260, from}, {260, 260, to}, {400, 260, to}, {0, 0, to}, {130, 260, std::nullopt},
    };
    for (const auto& c : cases) {
        const HeroFrame at = heroFrameAt(from, to, c.elapsed, c.duration);
        if (c.exactly) {
            EXPECT_EQ(at, *c.exactly) << c.elapsed << "/" << c.duration;
            continue;
        }
        // Half time: further than half the way, in a straight line.
        const double t = (at.rect.x() - from.rect.x()) / (to.rect.x() - from.rect.x());
        EXPECT_GT(t, 0.5);
        EXPECT_LT(t, 1.0);
        EXPECT_NEAR((at.rect.y() - from.rect.y()) / (to.rect.y() - from.rect.y()), t, 1e-9);
        EXPECT_NEAR((at.rect.width() - from.rect.width()) / (to.rect.width() - from.rect.width()), t, 1e-9);
        EXPECT_NEAR(at.radius, 16 * (1 - t), 1e-9);
    }
}

}  // namespace
}  // namespace kavru::thread
