#include "base/time/manual_clock.h"
#include "shared/design/toast_queue.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

TEST(ToastMessengerTest, OneAtATimeWithTheirDurations) {
    ManualClock clock;
    ToastMessenger toasts(clock);
    toasts.show(QStringLiteral("Saved"));
    toasts.show(QStringLiteral("Couldn't update. Try again."), true, QStringLiteral("refusal"));
    EXPECT_TRUE(toasts.showing());
    EXPECT_EQ(toasts.text(), QStringLiteral("Saved"));
    EXPECT_EQ(toasts.queued(), 1);

    clock.advance(3999);
    EXPECT_EQ(toasts.text(), QStringLiteral("Saved"));  // the second waits
    clock.advance(1);
    EXPECT_EQ(toasts.text(), QStringLiteral("Couldn't update. Try again."));
    EXPECT_TRUE(toasts.failure());
    EXPECT_EQ(toasts.key(), QStringLiteral("refusal"));

    clock.advance(5999);  // a failure stays 6 s
    EXPECT_TRUE(toasts.showing());
    clock.advance(1);
    EXPECT_FALSE(toasts.showing());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ToastMessengerTest, HideAndClear) {
    ManualClock clock;
    ToastMessenger toasts(clock);
    toasts.show(QStringLiteral("one"));
    toasts.show(QStringLiteral("two"));
    toasts.show(QStringLiteral("three"));
    toasts.hideCurrent();
    EXPECT_EQ(toasts.text(), QStringLiteral("two"));
    clock.advance(4000);
    EXPECT_EQ(toasts.text(), QStringLiteral("three"));
    toasts.show(QStringLiteral("four"));
    toasts.clear();
    EXPECT_FALSE(toasts.showing());
    EXPECT_EQ(toasts.queued(), 0);
    clock.advance(10000);
    EXPECT_FALSE(toasts.showing());
}

TEST(ToastMessengerTest, MarginsOnAMediumWindow) {
    const ToastMargins m = toastMargins(1280);
    EXPECT_EQ(m.left, 24);
    EXPECT_EQ(m.bottom, 24);
    EXPECT_EQ(1280 - m.left - m.right, 360);
    EXPECT_EQ(toastMargins(300).right, 24);  // clamped
    EXPECT_EQ(toastDurationMs(false), 4000);
    EXPECT_EQ(toastDurationMs(true), 6000);
}

}  // namespace
}  // namespace kavru
