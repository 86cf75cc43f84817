#include "base/time/manual_clock.h"
#include "shared/design/overlay_layout.h"

#include <gtest/gtest.h>

namespace kavru {
namespace {

TEST(PopoverPlacementTest, SideTable) {
    const QSizeF window(1000, 800);
    struct Case {
        double anchorTop;
        double anchorBottom;
        bool below;
        double maxHeight;
    };
    const Case cases[] = {
        // Room below 800-100-12 = 688: below.
        {80, 100, true, 688},
        // 250 px above the bottom edge: room below 238; room above 530-12 = 518: above.
        {530, 550, false, 518},
        // Room below 238, room above 238: equal rooms open below.
        {238 + 12, 550, true, 238},
        // Room below exactly 240: below although there is more room above.
        {540, 548, true, 240},
        // Tiny room on both sides: clamped to 32.
        {10, 790, true, 32},
    };
    for (const Case& c : cases) {
        const QRectF anchor(100, c.anchorTop, 40, c.anchorBottom - c.anchorTop);
        const PopoverPlacement p = placePopover(window, anchor, 240, PopoverAlignment::start, 100);
        EXPECT_EQ(p.below, c.below) << c.anchorTop;
        EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight) << c.anchorTop;
        if (p.below)
            EXPECT_DOUBLE_EQ(p.top, c.anchorBottom + 4);
        else
            EXPECT_DOUBLE_EQ(p.top, c.anchorTop - 4 - 100);
    }
}

TEST(PopoverPlacementTest, LeftEdgeTable) {
    const QSizeF window(1000, 800);
    struct Case {
        double anchorLeft;
        double anchorRight;
        PopoverAlignment alignment;
        double width;
        double left;
    };
    const Case cases[] = {
        {100, 140, PopoverAlignment::start, 240, 100},
        {100, 140, PopoverAlignment::end, 240, 8},  // clamped to the margin
        {600, 700, PopoverAlignment::end, 240, 460},
        // 300 wide, anchor 100 px from the right edge: right edge 8 px inside.
        {900, 930, PopoverAlignment::start, 300, 692},
        {0, 20, PopoverAlignment::start, 240, 8},
    };
    for (const Case& c : cases) {
        const QRectF anchor(c.anchorLeft, 100, c.anchorRight - c.anchorLeft, 20);
        EXPECT_DOUBLE_EQ(placePopover(window, anchor, c.width, c.alignment).left, c.left) << c.anchorLeft;
    }
}

TEST(PopoverReopenGuardTest, SecondClickClosesWithoutReopening) {
    ManualClock clock;
    PopoverReopenGuard guard(clock);
    int anchorA = 0;
    int anchorB = 0;
    EXPECT_TRUE(guard.allowOpen(&anchorA));  // first click opens
    guard.closedByAnchorPress(&anchorA);     // second click's press closes it
    clock.advance(50);
    EXPECT_FALSE(guard.allowOpen(&anchorA));  // ... and its click does not reopen
    EXPECT_TRUE(guard.allowOpen(&anchorA));   // third click opens again

    guard.closedByAnchorPress(&anchorA);
    clock.advance(500);
    EXPECT_TRUE(guard.allowOpen(&anchorA));  // 500 ms later opens normally

    guard.closedByAnchorPress(&anchorA);
    EXPECT_TRUE(guard.allowOpen(&anchorB));  // another anchor clears the guard
    EXPECT_TRUE(guard.allowOpen(&anchorA));

    guard.closedByAnchorPress(&anchorA);
    clock.advance(399);
    EXPECT_FALSE(guard.allowOpen(&anchorA));
    guard.closedByAnchorPress(&anchorA);
    clock.advance(400);
    EXPECT_TRUE(guard.allowOpen(&anchorA));
}

TEST(MenuPlacementTest, FlipsLeftNearTheRightEdge) {
    const double overlay = 1000;
    // A right-click 150 px from the right edge with a 220 px menu opens left of the pointer.
    EXPECT_DOUBLE_EQ(menuLeftEdge(QRectF(850, 300, 0, 0), 220, overlay), 630);
    // 300 px from the right edge: opens to the right.
    EXPECT_DOUBLE_EQ(menuLeftEdge(QRectF(700, 300, 0, 0), 220, overlay), 700);
    // Anchored to a row: the right edges meet.
    EXPECT_DOUBLE_EQ(menuLeftEdge(QRectF(900, 300, 80, 30), 220, overlay), 760);
    // Too wide to fit left of the anchor's right edge: stays.
    EXPECT_DOUBLE_EQ(menuLeftEdge(QRectF(100, 300, 0, 0), 220, 200), 100);
    EXPECT_DOUBLE_EQ(menuTopEdge(QRectF(0, 700, 0, 0), 200, 800), 600);
    EXPECT_DOUBLE_EQ(menuTopEdge(QRectF(0, 100, 0, 20), 200, 800), 120);
}

}  // namespace
}  // namespace kavru
