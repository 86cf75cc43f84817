// The glide back to a list's start: the curve's positions, and the run on
// the design clock (nothing moves until the clock does, the last frame lands
// exactly at the start, a new run replaces the old one).

#include "features/shell/clocked_scroll.h"

#include "base/time/manual_clock.h"
#include "shared/design/design_services.h"

#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

namespace kavru::shell {
namespace {

TEST(ClockedScroll, PositionsAlongTheCurve) {
    struct Case {
        int64_t elapsed;
        int64_t duration;
        double low;
        double high;
    };
    // From 1000 to 0 over 260 ms on (0.2, 0, 0.2, 1): quick at first,
    // settling at the end.
    const Case cases[] = {
        {0, 260, 1000, 1000}, {-5, 260, 1000, 1000}, {26, 260, 800, 990}, {130, 260, 0.5, 200},
        {234, 260, 0, 10},    {260, 260, 0, 0},      {400, 260, 0, 0},    {10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const double at = scrollPosition(1000, 0, c.elapsed, c.duration);
        EXPECT_GE(at, c.low);
        EXPECT_LE(at, c.high);
    }
    double previous = 1000;
    for (int64_t ms = 0; ms <= 260; ms += 10) {
        const double at = scrollPosition(1000, 0, ms, 260);
        EXPECT_LE(at, previous) << ms;
        previous = at;
    }
}

class ClockedScrollRun : public ::testing::Test {
protected:
    ManualClock clock{0};
    DesignServices services{clock, nullptr, nullptr};
    ClockedScroll scroll;
    QObject list;
    double y() const { return list.property("contentY").toDouble(); }
    void SetUp() override {
        scroll.useServices(&services);
        list.setProperty("contentY", 600.0);
    }
};

TEST_F(ClockedScrollRun, GlidesOnTheClockAndLandsExactlyAtTheEnd) {
    scroll.start(&list, 0);
    EXPECT_TRUE(scroll.running());
    EXPECT_EQ(y(), 600);
    clock.advance(130);
    EXPECT_GT(y(), 0);
    EXPECT_LT(y(), 600);
    clock.advance(129);
    EXPECT_GT(y(), 0);
    clock.advance(1);
    EXPECT_EQ(y(), 0);
    EXPECT_FALSE(scroll.running());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ClockedScrollRun, ANewRunStartsFromWhereTheListStands) {
    scroll.start(&list, 0);
    clock.advance(100);
    const double midway = y();
    list.setProperty("contentY", 900.0);  // the user dragged meanwhile
    scroll.start(&list, 0);
    clock.advance(16);
    EXPECT_GT(y(), midway);
    EXPECT_LT(y(), 900);
    clock.advance(244);
    EXPECT_EQ(y(), 0);
}

TEST_F(ClockedScrollRun, StopsWhenStoppedOrTheListGoes) {
    scroll.start(&list, 0);
    clock.advance(50);
    scroll.stop();
    const double left = y();
    clock.advance(500);
    EXPECT_EQ(y(), left);

    auto gone = std::make_unique<QObject>();
    gone->setProperty("contentY", 300.0);
    scroll.start(gone.get(), 0);
    gone.reset();
    clock.advance(500);
    EXPECT_FALSE(scroll.running());
}

TEST(ClockedScroll, WithoutAClockItJumps) {
    ClockedScroll scroll;
    QObject list;
    list.setProperty("contentY", 250.0);
    scroll.start(&list, 10);
    EXPECT_EQ(list.property("contentY").toDouble(), 10);
    EXPECT_FALSE(scroll.running());
}

}  // namespace
}  // namespace kavru::shell
