/*
 * Feeds presses, moves and releases to the context-menu recognizer by direct calls and reads the
 * results through signal spies, all on a clock advanced by hand, so hold times are exact to the
 * millisecond and no test waits. A table covers single presses; separate tests cover two
 * recognizers sharing one press, disarming, and destruction while a hold is being timed. The claim
 * on a press lives outside the recognizers and is keyed by press id, so an id must not be reused
 * once it has been claimed. The timer tests use the same clock to check interval, cancelling and a
 * late hand-over of services.
 */
#include "base/time/manual_clock.h"
#include "shared/design/design_services.h"
#include "shared/design/menu_gestures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru {
namespace {

// What one press did to a run's recognizer: the menu requests (with or
// without a position) and whether the press's tap is dropped.
struct SpanCase {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int64_t holdMs;  // time held before the release
    double moveBy;   // distance moved while held
    bool armed;
    int menus;          // menu requests
    bool withPosition;  // the request carries the pointer position
    // The value release() returns. It is true where the hold opened the menu; the secondary click
    // opens one too, yet its release reports false.
    bool tapDropped;
    int hapticTaps;
};

class SpanRecognizerTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanRecognizerTest, Press) {
    const SpanCase& c = GetParam();
    ManualClock clock;
    ContextMenuSpanRecognizer recognizer(clock);
    recognizer.setArmed(c.armed);
    QSignalSpy menus(&recognizer, &ContextMenuSpanRecognizer::menuRequested);
    // Static, so the id keeps growing from case to case (1001, 1002, ...). The claim outlives each
    // recognizer, and a repeated id would look like a press whose menu is already open.
    static double pressId = 1000;
    // The haptic counter is shared by the whole process, so the case measures the difference
    // instead of an absolute count.
    const int hapticBefore = hapticTapCount();

    recognizer.press(c.button, static_cast<int>(c.modifiers), ++pressId, QPointF(40, 10));
    // The slop is measured from the press point (40, 10): moving 18 to x = 58 keeps the long
    // press, moving 19 to x = 59 ends it.
    if (c.moveBy > 0) recognizer.move(QPointF(40 + c.moveBy, 10));
    // The hold has to pass before release(). At 500 ms the menu opens during this advance; at 499
    // ms the timer is still pending and the release ends it.
    clock.advance(c.holdMs);
    const bool dropped = recognizer.release();

    ASSERT_EQ(menus.count(), c.menus);
    if (c.menus > 0) {
        const QVariant at = menus.at(0).at(0);
        // An invalid QVariant stands for a request without a pointer position, which is what a
        // long press sends.
        EXPECT_EQ(at.isValid(), c.withPosition);
        if (c.withPosition) {
            EXPECT_EQ(at.toPointF(), QPointF(40, 10));
        }
    }
    EXPECT_EQ(dropped, c.tapDropped);
    EXPECT_EQ(hapticTapCount() - hapticBefore, c.hapticTaps);
    // Whatever the outcome, the release must leave the recognizer idle with nothing scheduled on
    // the clock.
    EXPECT_FALSE(recognizer.tracking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpanRecognizerTest,
    ::testing::Values(SpanCase{"secondaryClick", Qt::RightButton, Qt::NoModifier, 0, 0, true, 1, true, false, 0},
                      SpanCase{"shortTap", Qt::LeftButton, Qt::NoModifier, 100, 0, true, 0, false, false, 0},
                      SpanCase{"heldJustShort", Qt::LeftButton, Qt::NoModifier, 499, 0, true, 0, false, false, 0},
                      SpanCase{"longPress", Qt::LeftButton, Qt::NoModifier, 500, 0, true, 1, false, true, 1},
                      SpanCase{"longPressMovedWithinSlop", Qt::LeftButton, Qt::NoModifier, 600, 18, true, 1, false,
                               true, 1},
                      SpanCase{"longPressMovedAway", Qt::LeftButton, Qt::NoModifier, 600, 19, true, 0, false, false, 0},
                      // On Linux Control-click keeps its selection meaning; held, it is
                      // an ordinary long press.
                      SpanCase{"controlClick", Qt::LeftButton, Qt::ControlModifier, 0, 0, true, 0, false, false, 0},
                      SpanCase{"unarmedSecondary", Qt::RightButton, Qt::NoModifier, 0, 0, false, 0, false, false, 0},
                      SpanCase{"unarmedLongPress", Qt::LeftButton, Qt::NoModifier, 600, 0, false, 0, false, false, 0}),
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST(MenuClaimTest, OnePressOpensOneMenu) {
    ManualClock clock;
    ContextMenuSpanRecognizer inner(clock);
    ContextMenuSpanRecognizer outer(clock);
    inner.setArmed(true);
    outer.setArmed(true);
    QSignalSpy innerMenus(&inner, &ContextMenuSpanRecognizer::menuRequested);
    QSignalSpy outerMenus(&outer, &ContextMenuSpanRecognizer::menuRequested);

    // The innermost run sees the press first and claims it; the outer one
    // still takes the press (no tap) but opens nothing.
    EXPECT_TRUE(inner.press(Qt::RightButton, 0, 7, QPointF(1, 1)));
    EXPECT_TRUE(outer.press(Qt::RightButton, 0, 7, QPointF(1, 1)));
    EXPECT_EQ(innerMenus.count(), 1);
    EXPECT_EQ(outerMenus.count(), 0);
    // A second claim on press 7 is refused and leaves 7 as the claimed id.
    EXPECT_FALSE(claimMenuPress(7));
    EXPECT_EQ(claimedMenuPress(), 7u);

    // The next press is a new one.
    EXPECT_TRUE(outer.press(Qt::RightButton, 0, 8, QPointF(1, 1)));
    EXPECT_EQ(outerMenus.count(), 1);
}

TEST(MenuClaimTest, DisarmingStopsALongPress) {
    ManualClock clock;
    ContextMenuSpanRecognizer recognizer(clock);
    recognizer.setArmed(true);
    QSignalSpy menus(&recognizer, &ContextMenuSpanRecognizer::menuRequested);
    recognizer.press(Qt::LeftButton, 0, 1, QPointF());
    EXPECT_TRUE(recognizer.tracking());
    recognizer.setArmed(false);
    // Twice the 500 ms hold time, so a timer that survived the disarming would have fired by now.
    clock.advance(1000);
    EXPECT_EQ(menus.count(), 0);
    EXPECT_FALSE(recognizer.release());
}

// The clock is declared outside the inner block because it must outlive the recognizer that
// schedules on it.
TEST(MenuClaimTest, DestroyedWhileTimingFiresNothing) {
    ManualClock clock;
    {
        ContextMenuSpanRecognizer recognizer(clock);
        recognizer.setArmed(true);
        recognizer.press(Qt::LeftButton, 0, 1, QPointF());
    }
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // A callback left behind would run here on a destroyed recognizer.
    clock.advance(1000);
}

TEST(DesignTimerTest, FiresOnceAfterItsInterval) {
    ManualClock clock;
    DesignTimer timer(clock);
    QSignalSpy fired(&timer, &DesignTimer::triggered);
    timer.setInterval(300);
    timer.start();
    clock.advance(299);
    EXPECT_EQ(fired.count(), 0);
    EXPECT_TRUE(timer.running());
    clock.advance(1);
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(timer.running());
    // Far past a second interval: the timer is one-shot and does not restart itself.
    clock.advance(1000);
    EXPECT_EQ(fired.count(), 1);
}

TEST(DesignTimerTest, StopAndDestructionCancel) {
    ManualClock clock;
    auto timer = std::make_unique<DesignTimer>(clock);
    QSignalSpy fired(timer.get(), &DesignTimer::triggered);
    timer->setInterval(100);
    timer->start();
    timer->stop();
    clock.advance(200);
    EXPECT_EQ(fired.count(), 0);
    // Started again so that destruction, unlike the stop above, meets a pending timer.
    timer->start();
    timer.reset();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(200);
}

// A timer made in QML may be started before it is handed its services: it
// then runs from when it gets them, on their clock.
TEST(DesignTimerTest, StartedBeforeItsServicesRunsOnTheirClock) {
    ManualClock clock;
    DesignServices services(clock, nullptr, nullptr);
    DesignTimer timer;
    QSignalSpy fired(&timer, &DesignTimer::triggered);
    timer.setInterval(100);
    timer.start();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // The interval counts from here, not from start(): 99 ms later nothing has fired, and 1 ms
    // more completes the 100.
    timer.useServices(&services);
    clock.advance(99);
    EXPECT_EQ(fired.count(), 0);
    clock.advance(1);
    EXPECT_EQ(fired.count(), 1);
}

}  // namespace
}  // namespace kavru
