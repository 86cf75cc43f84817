/*
 * Checks where the stack of call pictures rests in a corner and how a drag moves it to another.
 * cornerStackRest gives the resting rectangle; CornerStackCubit sums drag steps into an offset,
 * and a drop weighs that offset against the rectangle and the area to name a corner. The drop also
 * clears the offset and starts a glide that the ManualClock ends, so time passes here only when a
 * test advances it.
 */
#include "features/calls/corner_stack.h"

#include "base/time/manual_clock.h"

#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

using P = CallPicture;
using C = CallStackCorner;

TEST(CornerStackTest, RestsClearOfTheEdgesAndTheControls) {
    const QSizeF area(1000, 700);
    // The peer's camera above the own share: 144 + 12 + 80 high.
    const std::vector<P> pictures{P::theirFace, P::yourScreen};
    // At the bottom right the stack ends at 728 + 256 = 984 and 344 + 236 = 580, which leaves 16
    // to the side and 120 below for the controls; the top corners keep 16 on both sides.
    struct {
        C corner;
        QRectF rest;
    } const cases[] = {
        {C::bottomRight, QRectF(728, 344, 256, 236)},
        {C::topLeft, QRectF(16, 16, 256, 236)},
        {C::topRight, QRectF(728, 16, 256, 236)},
        {C::bottomLeft, QRectF(16, 344, 256, 236)},
    };
    for (const auto& c : cases) EXPECT_EQ(cornerStackRest(pictures, c.corner, {}, area), c.rest) << int(c.corner);
}

TEST(CornerStackTest, ADropGoesToTheCornerNearestItsCentre) {
    const QSizeF area(1000, 700);
    const QRectF rest = cornerStackRest({P::yourFace}, C::bottomRight, {}, area);  // centre (856, 508)
    struct {
        const char* drop;
        QPointF by;
        C corner;
    } const cases[] = {
        {"no move", {0, 0}, C::bottomRight},
        {"upper left quarter", {-600, -400}, C::topLeft},
        {"upper right quarter", {0, -400}, C::topRight},
        {"lower left quarter", {-600, 0}, C::bottomLeft},
        {"centre on the middle", {500 - 856, 350 - 508}, C::bottomRight},
        {"just left of and above the middle", {499.5 - 856, 349.5 - 508}, C::topLeft},
    };
    for (const auto& c : cases) {
        ManualClock clock(0);
        CornerStackCubit stack(clock);
        stack.dragStarted();
        // The move comes in two halves, so the offset check fails if a step replaces the sum
        // instead of adding to it.
        stack.dragMoved(c.by / 2);
        stack.dragMoved(c.by / 2);
        EXPECT_EQ(stack.state().offset, c.by) << c.drop;
        EXPECT_EQ(stack.dragEnded(rest, area), c.corner) << c.drop;
        EXPECT_EQ(stack.state().offset, QPointF()) << c.drop;
    }
}

TEST(CornerStackTest, GlidesForAMomentAfterADropOnly) {
    ManualClock clock(0);
    CornerStackCubit stack(clock);
    stack.dragMoved({10, 10});
    EXPECT_FALSE(stack.state().gliding);
    stack.dragEnded(QRectF(0, 0, 10, 10), QSizeF(100, 100));
    EXPECT_TRUE(stack.state().gliding);
    // The glide lasts through kGlideMs - 1 and is over at exactly kGlideMs.
    clock.advance(CornerStackCubit::kGlideMs - 1);
    EXPECT_TRUE(stack.state().gliding);
    clock.advance(1);
    EXPECT_FALSE(stack.state().gliding);

    // A new drag stops the glide at once.
    stack.dragEnded(QRectF(0, 0, 10, 10), QSizeF(100, 100));
    stack.dragStarted();
    EXPECT_FALSE(stack.state().gliding);
    stack.dragMoved({3, 4});
    // The time of the broken-off glide runs out during the new drag and must leave its offset
    // alone.
    clock.advance(CornerStackCubit::kGlideMs);
    EXPECT_EQ(stack.state().offset, QPointF(3, 4));
}

}  // namespace
}  // namespace kavru::calls
