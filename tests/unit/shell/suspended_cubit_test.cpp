/*
 * Checks a cubit for a suspended account that asks repeatedly whether the suspension still holds.
 * Checks start from a one-minute timer or from a resume event, and one that is running blocks
 * further ones. Time comes from the test's clock, so advance() fires the timer, while drain() lets
 * the answers and events arrive.
 */
#include "features/shell/suspended_cubit.h"
#include "tests/support/loop_test.h"
#include "tests/fakes/shell/shell_fakes.h"

namespace kavru::shell::test {
namespace {

class SuspendedCubitTest : public kavru::test::LoopTest {
protected:
    std::unique_ptr<SuspendedCubit> open(const QString& reason) {
        return std::make_unique<SuspendedCubit>(AccountSuspension{reason, std::nullopt}, check, session, resumes,
                                                clock);
    }
    FakeSuspensionCheck check;
    FakeSessionExit session;
    FakeResumeEvents resumes;
};

TEST_F(SuspendedCubitTest, ChecksEveryMinuteAndOnResumeButNeverTwiceAtOnce) {
    auto cubit = open("  spam  ");
    EXPECT_EQ(cubit->state().reason, "spam");
    // One millisecond short of the minute starts nothing, not even a first check at opening.
    clock.advance(59'999);
    EXPECT_EQ(check.started, 0);
    clock.advance(1);
    drain();
    EXPECT_EQ(check.started, 1);
    EXPECT_TRUE(cubit->state().checking);

    // A resume and the next tick while the first check runs are dropped.
    resumes.resumed.add(1);
    drain();
    clock.advance(60'000);
    drain();
    EXPECT_EQ(check.started, 1);

    check.fail();  // a failing check is ignored
    drain();
    EXPECT_FALSE(cubit->state().checking);
    // Starts exactly one check, 2 in total, so the dropped resume and tick were not kept for
    // later.
    resumes.resumed.add(1);
    drain();
    EXPECT_EQ(check.started, 2);
    check.finish();
    drain();
    // The timer keeps its own pace after a resume's check.
    clock.advance(60'000);
    drain();
    EXPECT_EQ(check.started, 3);
    check.finish();
    drain();
}

TEST_F(SuspendedCubitTest, SignOutFollowsTheSessionAndAsksOnce) {
    auto cubit = open("");
    EXPECT_EQ(cubit->state().reason, "");
    cubit->signOut();
    EXPECT_EQ(session.requests, 1);
    // The cubit's signingOut state comes from the session, not from its own call.
    session.signingOut().set(true);
    drain();
    EXPECT_TRUE(cubit->state().signingOut);
    cubit->signOut();  // the button is disabled meanwhile
    EXPECT_EQ(session.requests, 1);
}

TEST_F(SuspendedCubitTest, ClosingStopsTheTimerAndIgnoresALateAnswer) {
    auto cubit = open("x");
    clock.advance(60'000);
    drain();
    ASSERT_TRUE(check.running());
    cubit->close();
    check.finish();
    drain();
    // Ten more intervals pass, yet the count stays at 1 because close() stopped the timer.
    clock.advance(600'000);
    drain();
    EXPECT_EQ(check.started, 1);
    cubit.reset();
    // The cubit is destroyed by now; a subscription left behind would call into freed memory.
    resumes.resumed.add(1);
    drain();
    EXPECT_EQ(check.started, 1);
}

}  // namespace
}  // namespace kavru::shell::test
