#include "auth_fakes.h"
#include "core/auth/step_clock.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::test {
namespace {

using auth::StepClock;

class StepClockTest : public LoopTest {
protected:
    QStringList lines;
    StepClock::Log sink = [this](const QString& line) { lines << line; };

    std::function<QCoro::Task<>()> taking(int64_t ms) {
        return [this, ms]() -> QCoro::Task<> {
            clock.advance(ms);
            co_return;
        };
    }
};

TEST_F(StepClockTest, SummaryLineNamesEveryStepInOrder) {
    StepClock steps(QStringLiteral("sign-out"), clock, sink);
    runTask(steps.time(QStringLiteral("revoke"), taking(320)));
    runTask(steps.time(QStringLiteral("erase"), taking(1100)));
    clock.advance(60);
    runTask(steps.time(QStringLiteral("tokens"), taking(12)));
    clock.advance(12);
    steps.done();
    EXPECT_EQ(lines, QStringList{QStringLiteral("sign-out: 1504 ms (revoke 320 ms, erase 1100 ms, tokens 12 ms)")});
}

TEST_F(StepClockTest, SlowStepWarnsOnceAndUnfinishedStepsSaySo) {
    StepClock steps(QStringLiteral("sign-in"), clock, sink);
    Door door;
    door.close();
    auto slow = steps.time(QStringLiteral("socket"), [&door] { return door.pass(); });
    auto stuck = steps.time(QStringLiteral("router"), []() -> QCoro::Task<> { co_return; });
    Door never;
    never.close();
    auto hanging = steps.time(QStringLiteral("channels"), [&never] { return never.pass(); });
    clock.advance(9'999);
    EXPECT_TRUE(lines.isEmpty());
    clock.advance(1);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("sign-in: socket still running after 10 s"),
                                  QStringLiteral("sign-in: channels still running after 10 s")}));
    clock.advance(2'000);
    door.open();
    runTask(std::move(slow));
    runTask(std::move(stuck));
    steps.done();
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("sign-in: 12000 ms (socket 12000 ms, router 0 ms, channels unfinished)"));
    clock.advance(20'000);
    EXPECT_EQ(lines.size(), 3) << "a step passes its failure on and warns only once";
}

TEST_F(StepClockTest, FailingStepRecordsItsDurationAndPassesTheFailureOn) {
    StepClock steps(QStringLiteral("account deletion"), clock, sink);
    EXPECT_THROW(runTask(steps.time(QStringLiteral("erase"),
                                    [this]() -> QCoro::Task<> {
                                        clock.advance(40);
                                        throw std::runtime_error("disk full");
                                        co_return;
                                    })),
                 std::runtime_error);
    steps.done();
    EXPECT_EQ(lines, QStringList{QStringLiteral("account deletion: 40 ms (erase 40 ms)")});
}

}  // namespace
}  // namespace kavru::test
