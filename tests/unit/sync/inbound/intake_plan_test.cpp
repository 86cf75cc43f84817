// The intake's outcome table: which outcomes are acknowledged, which are
// retried by the router, and how failures are classified.
#include "core/sync/inbound/intake_plan.h"

#include "core/crypto/errors.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Checks the decisions behind an intake without a clock, event loop or database. Plans come either
// from a named factory or from a captured exception, and their flags are compared with a fixed
// table. The same exception types then decide two further questions: whether another attempt is
// worthwhile, and which reason text describes the failure. The unread rule is a plain function of
// three flags and is checked beside them.
TEST(InboundPlan, OutcomeTable) {
    InboundMessageStored facts{"c", "bob", QDateTime::fromMSecsSinceEpoch(5), false};
    struct Case {
        const char* what;
        InboundPlan plan;
        InboundPlanKind kind;
        bool acknowledge;
        bool notify;
        int further;
    };
    // Taking the exception by value as auto keeps its concrete class inside the pointer. A
    // parameter of a base type would slice it, and the plan's kind could no longer depend on the
    // class.
    const auto err = [](auto e) { return std::make_exception_ptr(e); };
    // KeyHandOutRefused appears with two reasons: "pin" ends as refused, "signature" as failed.
    // The reason inside the exception therefore matters, not just its class.
    const Case cases[] = {
        {"stored", InboundPlan::storedPlan("m", true, {"p1", "p2"}, facts), InboundPlanKind::stored, true, true, 2},
        {"changed", InboundPlan::changedPlan("m", false, {}), InboundPlanKind::changed, true, false, 0},
        {"skipped (stored or consumed)", InboundPlan::skippedPlan("m"), InboundPlanKind::skipped, true, false, 0},
        {"parked", InboundPlan::parkedPlan("m"), InboundPlanKind::parked, false, false, 0},
        {"key pin refused", InboundPlan::fromError("m", err(crypto::KeyPinRefused("bob", 2))), InboundPlanKind::refused,
         false, false, 0},
        {"hand-out refused for its pin", InboundPlan::fromError("m", err(crypto::KeyHandOutRefused("pin"))),
         InboundPlanKind::refused, false, false, 0},
        {"hand-out refused otherwise", InboundPlan::fromError("m", err(crypto::KeyHandOutRefused("signature"))),
         InboundPlanKind::failed, false, false, 0},
        {"unknown conversation", InboundPlan::fromError("m", err(UnknownConversationException("c"))),
         InboundPlanKind::failed, false, false, 0},
        {"sealed elsewhere", InboundPlan::fromError("m", err(SealedConversationMismatchException("c", ""))),
         InboundPlanKind::failed, false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.plan.kind, c.kind) << c.what;
        EXPECT_EQ(c.plan.acknowledge, c.acknowledge) << c.what;
        EXPECT_EQ(c.plan.notify, c.notify) << c.what;
        EXPECT_EQ(c.plan.furtherAcks.size(), c.further) << c.what;
        EXPECT_EQ(c.plan.messageId, "m") << c.what;
        // Only failed plans keep their error. A refused plan is also built from an exception here,
        // yet it must carry none.
        EXPECT_EQ(static_cast<bool>(c.plan.error), c.kind == InboundPlanKind::failed) << c.what;
    }
}

TEST(InboundPlan, RouterRetriesOnlyUnknownScopesSixTimes) {
    const auto failed = [](auto e) { return InboundPlan::fromError("m", std::make_exception_ptr(e)); };
    // The number is the count of attempts already made: after 1 or 5 another may follow, after 6
    // none does.
    EXPECT_TRUE(intakeWorthRetrying(failed(UnknownConversationException("c")), 1));
    EXPECT_TRUE(intakeWorthRetrying(failed(SenderNotInScopeException("c", "x")), 5));
    EXPECT_FALSE(intakeWorthRetrying(failed(UnknownConversationException("c")), 6));
    EXPECT_FALSE(intakeWorthRetrying(failed(SealedConversationMismatchException("c", "d")), 1));
    EXPECT_FALSE(intakeWorthRetrying(failed(std::runtime_error("busy")), 1));
    // A parked plan is neither acknowledged nor retried, since it holds no error to judge.
    EXPECT_FALSE(intakeWorthRetrying(InboundPlan::parkedPlan("m"), 1));
}

TEST(InboundPlan, ErrorTextsAndUnreadRule) {
    EXPECT_STREQ(UnknownConversationException("c1").what(), "unknown conversation: c1");
    EXPECT_STREQ(SenderNotInScopeException("c1", "eve").what(), "sender eve is not in c1");
    EXPECT_STREQ(SealedConversationMismatchException("c1", "c2").what(), "direct copy labelled c1 was sealed in c2");
    // An empty second id means no conversation was found in the seal, so the text says "no chat"
    // instead of ending in a blank.
    EXPECT_STREQ(SealedConversationMismatchException("c1", "").what(), "direct copy labelled c1 was sealed in no chat");
    EXPECT_EQ(secretFailureReason(std::make_exception_ptr(crypto::KeyHandOutRefused("pin"))), "key-hand-out pin");
    EXPECT_EQ(secretFailureReason(std::make_exception_ptr(crypto::StrictCheckRefused("no-key"))), "no-key");
    EXPECT_EQ(secretFailureReason(std::make_exception_ptr(UnknownConversationException("c"))),
              "UnknownConversationException");
    EXPECT_EQ(secretFailureReason(std::make_exception_ptr(crypto::CryptoStateError("x"))), "CryptoStateError")
        << "another error is named by its class, readably";
    // Only all three flags being false counts as unread; the lines below raise one flag at a time.
    EXPECT_TRUE(countsAsUnread(false, false, false));
    EXPECT_FALSE(countsAsUnread(true, false, false)) << "on screen";
    EXPECT_FALSE(countsAsUnread(false, true, false)) << "own other device";
    EXPECT_FALSE(countsAsUnread(false, false, true)) << "removed at once by a held delete";
}

}  // namespace
}  // namespace kavru::sync
