#include "core/calls/call_layout.h"

#include <gtest/gtest.h>

namespace kavru::calls {
namespace {

using P = CallPicture;

struct PictureLayoutCase {
    const char* name;
    std::optional<P> requested;
    bool theirFace, theirScreen, desktop, yourFace, yourScreen;
    CallPictureLayout expected;
};

TEST(CallLayoutTest, StageAndTilesFollowWhatIsLiveAndAsked) {
    const PictureLayoutCase cases[] = {
        {"nothing live", std::nullopt, false, false, true, false, false, {std::nullopt, {}}},
        {"only the own camera", std::nullopt, false, false, true, true, false, {std::nullopt, {P::yourFace}}},
        {"peer camera and screen", std::nullopt, true, true, true, false, false, {P::theirScreen, {P::theirFace}}},
        {"own face asked", P::yourFace, true, true, true, true, false, {P::yourFace, {P::theirScreen, P::theirFace}}},
        {"asked picture gone, peer screen",
         P::yourScreen,
         true,
         true,
         true,
         true,
         false,
         {P::theirScreen, {P::theirFace, P::yourFace}}},
        {"asked picture gone, peer face", P::theirScreen, true, false, true, false, false, {P::theirFace, {}}},
        {"everything live",
         std::nullopt,
         true,
         true,
         true,
         true,
         true,
         {P::theirScreen, {P::theirFace, P::yourScreen, P::yourFace}}},
        {"own screen only where screens are shared",
         P::yourScreen,
         true,
         false,
         false,
         false,
         true,
         {P::theirFace, {}}},
    };
    for (const PictureLayoutCase& c : cases) {
        EXPECT_EQ(callPictureLayout(c.requested, c.theirFace, c.theirScreen, c.desktop, c.yourFace, c.yourScreen),
                  c.expected)
            << c.name;
    }
}

TEST(CallLayoutTest, TilesStackWithAGapBetweenNeighbours) {
    EXPECT_EQ(callCornerTileSize(P::theirFace, true), QSizeF(256, 144));
    EXPECT_EQ(callCornerTileSize(P::yourFace, true), QSizeF(256, 144));
    EXPECT_EQ(callCornerTileSize(P::theirScreen, true), QSizeF(128, 80));
    EXPECT_EQ(callCornerTileSize(P::yourScreen, true), QSizeF(128, 80));
    EXPECT_EQ(callCornerStackSize({}, true), QSizeF(0, 0));
    EXPECT_EQ(callCornerStackSize({P::yourScreen}, true), QSizeF(128, 80));
    EXPECT_EQ(callCornerStackSize({P::yourScreen, P::theirFace, P::yourFace}, true), QSizeF(256, 392));
}

TEST(CallLayoutTest, AnchorsKeepTheirInsetsFromThePadding) {
    const QMarginsF padding(1, 2, 3, 4);  // left, top, right, bottom
    struct {
        CallStackCorner corner;
        bool trailing;
        CornerStackAnchor expected;
    } const cases[] = {
        {CallStackCorner::topLeft, false, {17, std::nullopt, 18, std::nullopt}},
        {CallStackCorner::topRight, false, {std::nullopt, 19, 18, std::nullopt}},
        {CallStackCorner::bottomLeft, false, {17, std::nullopt, std::nullopt, 124}},
        {CallStackCorner::bottomRight, false, {std::nullopt, 19, std::nullopt, 124}},
        {CallStackCorner::bottomRight, true, {std::nullopt, 107, std::nullopt, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callCornerStackAnchor(c.corner, padding, c.trailing), c.expected) << int(c.corner) << c.trailing;
    }
    EXPECT_FALSE(callTrailingColumn());
}

TEST(CallLayoutTest, AStackRestsInItsCornerAndSnapsToTheNearest) {
    const QSizeF area(1000, 700);
    const QSizeF stack(256, 392);
    EXPECT_EQ(callCornerStackAnchor(CallStackCorner::bottomRight, {}, false).resolve(stack, area),
              QRectF(728, 188, 256, 392));
    EXPECT_EQ(callCornerStackAnchor(CallStackCorner::topLeft, {}, false).resolve(stack, area),
              QRectF(16, 16, 256, 392));

    struct {
        QPointF centre;
        CallStackCorner expected;
    } const drops[] = {
        {{100, 100}, CallStackCorner::topLeft},        {{900, 100}, CallStackCorner::topRight},
        {{100, 600}, CallStackCorner::bottomLeft},     {{900, 600}, CallStackCorner::bottomRight},
        {{500, 700.0 / 3}, CallStackCorner::topRight}, {{100, 350}, CallStackCorner::bottomLeft},
    };
    for (const auto& d : drops) {
        const QRectF rect(d.centre.x() - 128, d.centre.y() - 196, 256, 392);
        EXPECT_EQ(callNearestCorner(rect, area), d.expected) << d.centre.x() << "," << d.centre.y();
    }
}

}  // namespace
}  // namespace kavru::calls
