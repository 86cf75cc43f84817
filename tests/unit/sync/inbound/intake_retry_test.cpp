// Six intakes, 200 ms apart, for a conversation not yet known.
#include "core/sync/inbound/intake_retry.h"

#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Drives the retry loop with a clock moved by hand, so the waits between attempts take no real
// time and the moment of each attempt can be compared exactly.
class IntakeRetryTest : public kavru::test::LoopTest {};

TEST_F(IntakeRetryTest, UnknownConversationIsTriedSixTimes) {
    std::vector<int64_t> at;
    IntakeAttempt attempt = [&]() -> QCoro::Task<InboundPlan> {
        at.push_back(clock.nowMs());
        co_return InboundPlan::fromError("m", std::make_exception_ptr(UnknownConversationException("c")));
    };
    const int64_t t0 = clock.nowMs();
    auto running = intakeWithRetry(attempt, clock);
    // Ten steps cover 2000 ms, while six attempts need only five waits, or 1000 ms. A seventh
    // attempt would therefore show up in the count.
    for (int i = 0; i < 10; ++i) clock.advance(200);
    const auto plan = runTask(std::move(running));
    ASSERT_EQ(at.size(), 6u);
    for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], t0 + int64_t(i) * 200);
    EXPECT_EQ(plan.kind, InboundPlanKind::failed);
    EXPECT_FALSE(plan.acknowledge);
}

TEST_F(IntakeRetryTest, AConversationThatAppearsIsStoredAndOtherFailuresAreFinal) {
    int calls = 0;
    IntakeAttempt appears = [&]() -> QCoro::Task<InboundPlan> {
        if (++calls < 3)
            co_return InboundPlan::fromError("m", std::make_exception_ptr(SenderNotInScopeException("c", "s")));
        co_return InboundPlan::skippedPlan("m");
    };
    auto running = intakeWithRetry(appears, clock);
    // Attempts at 0 and 200 ms fail and the one at 400 ms succeeds, so two waits are enough.
    clock.advance(400);
    EXPECT_EQ(runTask(std::move(running)).kind, InboundPlanKind::skipped);
    EXPECT_EQ(calls, 3);

    int final = 0;
    IntakeAttempt mismatch = [&]() -> QCoro::Task<InboundPlan> {
        ++final;
        co_return InboundPlan::fromError("m", std::make_exception_ptr(SealedConversationMismatchException("c", "d")));
    };
    // The clock is not advanced here: a final failure has to return without waiting.
    EXPECT_EQ(runTask(intakeWithRetry(mismatch, clock)).kind, InboundPlanKind::failed);
    EXPECT_EQ(final, 1);
}

}  // namespace
}  // namespace kavru::sync
