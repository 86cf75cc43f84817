/*
 * Exercises a virtual clock that stands still until a test moves it, then the system clock on a
 * real event loop. Callbacks append their name and elapsed virtual time to one list, so a single
 * comparison checks both order and timing. Handles are held in local variables because destroying
 * a handle cancels its timer.
 */
#include "base/time/manual_clock.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavru;
using kavru::test::LoopTest;

namespace {

class ManualClockTest : public LoopTest {
protected:
    // "<name>@<elapsed ms>" for every firing.
    std::vector<std::string> fired;
    // Taken once per test, so recorded times are relative and do not depend on where the clock
    // begins.
    int64_t start = clock.nowMs();
    // The callback copies the name but keeps a pointer to the fixture, so it must not run after
    // the fixture is gone.
    std::function<void()> record(std::string name) {
        return [this, name] { fired.push_back(name + "@" + std::to_string(clock.nowMs() - start)); };
    }
};

}  // namespace

TEST_F(ManualClockTest, FiresDueTimersInDueOrderWithTiesInCreationOrder) {
    auto c = clock.singleShot(30, record("c"));
    auto a = clock.singleShot(10, record("a"));
    auto b1 = clock.singleShot(20, record("b1"));
    auto b2 = clock.singleShot(20, record("b2"));
    auto late = clock.singleShot(31, record("late"));
    clock.advance(9);
    EXPECT_TRUE(fired.empty());
    // 9 + 21 = 30, so a timer due exactly at the end of the step fires, while the one due at 31
    // stays pending.
    clock.advance(21);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@10", "b1@20", "b2@20", "c@30"}));
    EXPECT_EQ(clock.nowMs() - start, 30);
    EXPECT_EQ(clock.pendingTimers(), 1u);
    EXPECT_TRUE(late.active());
    EXPECT_FALSE(a.active());
}

TEST_F(ManualClockTest, PeriodicTimersRepeatUntilCancelled) {
    auto tick = clock.periodic(10, record("tick"));
    auto once = clock.singleShot(20, record("once"));  // ties with the second tick, created later
    // Each callback sees the clock at its own due time, not at 35, the end of the step.
    clock.advance(35);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick@10", "tick@20", "once@20", "tick@30"}));
    tick.cancel();
    clock.advance(100);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ManualClockTest, DestroyedOrSelfCancelledTimersDoNotFire) {
    std::optional<TimerHandle> dropped = clock.singleShot(10, record("dropped"));
    dropped.reset();
    // Declared ahead of its callback, which captures it by reference in order to cancel it.
    TimerHandle self;
    int runs = 0;
    self = clock.periodic(5, [&] {
        if (++runs == 2) {
            self.cancel();  // from inside its own callback
        }
    });
    // A timer scheduled by a timer fires within the same advance when due.
    auto outer = clock.singleShot(10, [&] { self = clock.singleShot(1, record("inner")); });
    // At 10 ms the periodic timer runs a second time and cancels itself; then the later-created
    // outer timer reuses the handle for a 1 ms timer, which fires at 11.
    clock.advance(50);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(fired, (std::vector<std::string>{"inner@11"}));
}

TEST_F(ManualClockTest, SleepingTasksResumeAtTheirVirtualTime) {
    // The coroutine reaches the fixture through this lambda object, which therefore has to outlive
    // the tasks. The arguments are passed by value so that they live in the coroutine frame across
    // suspensions.
    auto sleeper = [this](std::string name, std::vector<int64_t> steps) -> QCoro::Task<> {
        for (int64_t ms : steps) {
            co_await clock.sleep(ms);
            fired.push_back(name + "@" + std::to_string(clock.nowMs() - start));
        }
    };
    auto a = sleeper("a", {100, 100, 100});
    auto b = sleeper("b", {150, 10});
    clock.advance(99);
    EXPECT_TRUE(fired.empty());
    // A sleep starts when the previous one ends: b wakes at 150 and again at 150 + 10 = 160,
    // between two wakes of a.
    clock.advance(300);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "b@150", "b@160", "a@200", "a@300"}));
    runTask(std::move(a));
    runTask(std::move(b));
}

TEST_F(ManualClockTest, SetNowMovesWallTimeWithoutFiringTimers) {
    auto t = clock.singleShot(10, record("t"));
    // Jumping the wall time leaves the remaining delay at 10 ms, so the timer later fires at
    // 1000000 + 10.
    clock.setNow(start + 1'000'000);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(clock.msUntilNextTimer(), 10);
    clock.advance(10);
    EXPECT_EQ(fired, (std::vector<std::string>{"t@1000010"}));
}

TEST(SystemClock, SleepAndTimersRunOnTheLoop) {
    Clock& clock = Clock::system();
    const int64_t before = clock.nowMs();
    int ticks = 0;
    TimerHandle periodic;
    periodic = clock.periodic(1, [&] {
        if (++ticks == 3) {
            periodic.cancel();
        }
    });
    bool shot = false;
    auto once = clock.singleShot(0, [&] { shot = true; });
    auto waiter = [&]() -> QCoro::Task<> { co_await clock.sleep(5); }();
    QCoro::waitFor(waiter);
    // The 5 ms sleep may end before the third tick, so events are processed until both timers have
    // done their work.
    while (ticks < 3 || !shot) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_GE(clock.nowMs() - before, 5);
    EXPECT_FALSE(periodic.active());
    EXPECT_EQ(ticks, 3);
}
