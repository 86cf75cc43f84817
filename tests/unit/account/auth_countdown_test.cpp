/*
 * Checks how a wait is written and how AuthCountdown runs it down. Time moves only through
 * clock.advance, and the step callback is counted to show whether a timer ran.
 */
#include "base/time/manual_clock.h"
#include "features/account/account_rules.h"
#include "features/account/auth_countdown.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavru::account {
namespace {

struct CountdownTest : ::testing::Test {
    ManualClock clock{0};
    int steps = 0;
    // Declared last so that it is destroyed first, while the clock and the counter it uses still
    // exist.
    std::unique_ptr<AuthCountdown> countdown = std::make_unique<AuthCountdown>(clock, [this] { ++steps; });
};

TEST(WaitFormat, MinutesHoursAndNegative) {
    EXPECT_EQ(formatWait(65), "1:05");
    EXPECT_EQ(formatWait(245), "4:05");
    // 3723 = 3600 + 2 * 60 + 3; the hour appears only when needed.
    EXPECT_EQ(formatWait(3723), "1:02:03");
    EXPECT_EQ(formatWait(0), "0:00");
    EXPECT_EQ(formatWait(-5), "0:00");
    EXPECT_EQ(waitText(WaitLine::of(90, "Try again in %1."), 90), "Try again in 1:30.");
}

TEST_F(CountdownTest, CountsSixtyFiveStepsAndStops) {
    countdown->setSeconds(65);
    EXPECT_EQ(countdown->remaining(), 65);
    clock.advance(1000);
    EXPECT_EQ(countdown->remaining(), 64);
    clock.advance(63'000);
    EXPECT_EQ(countdown->remaining(), 1);
    EXPECT_TRUE(countdown->running());
    clock.advance(1000);
    EXPECT_EQ(countdown->remaining(), 0);
    EXPECT_FALSE(countdown->running());
    clock.advance(10'000);
    // 1 + 63 + 1 steps, including the one that reaches 0; the extra ten seconds add none.
    EXPECT_EQ(steps, 65);
}

TEST_F(CountdownTest, ZeroAndNegativeNeverStartATimer) {
    countdown->setSeconds(0);
    EXPECT_EQ(countdown->remaining(), 0);
    EXPECT_FALSE(countdown->running());
    countdown->setSeconds(-3);
    // The negative value is kept as given; formatWait is what shows it as 0:00.
    EXPECT_EQ(countdown->remaining(), -3);
    EXPECT_FALSE(countdown->running());
    clock.advance(5000);
    EXPECT_EQ(steps, 0);
}

TEST_F(CountdownTest, ADifferentValueRestartsTheSameValueKeepsCounting) {
    countdown->setSeconds(60);
    clock.advance(10'000);
    // The new value is compared with the one last set, not with the 50 left. restart() begins
    // again regardless.
    countdown->setSeconds(60);
    EXPECT_EQ(countdown->remaining(), 50);
    countdown->setSeconds(30);
    EXPECT_EQ(countdown->remaining(), 30);
    clock.advance(1000);
    EXPECT_EQ(countdown->remaining(), 29);
    countdown->restart(30);
    EXPECT_EQ(countdown->remaining(), 30);
}

TEST_F(CountdownTest, ARemovedCountdownStopsItsTimer) {
    countdown->setSeconds(10);
    countdown.reset();
    clock.advance(5000);
    EXPECT_EQ(steps, 0);
}

}  // namespace
}  // namespace kavru::account
