// The rules of screen sharing that need no display server.
#include "platform/screen_share/frame_area.h"
#include "platform/screen_share/screen_rules.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace kavru::screen_share {
namespace {

// Calls the pure functions behind screen sharing with literal inputs and compares exact results.
// Monitors are listed and chosen by id, pictures become thumbnails, rates and timestamps are
// forced into range, arguments are parsed, and the frame ring is laid out and then painted over.
// The tests keep no changing state between them; they share this constant list and can run in any
// order. The main monitor sits second here, so taking the first entry by mistake gives a different
// answer from taking the main one.
const QList<Monitor> kRulesMonitors{
    {0, QRect(0, 0, 1920, 1080), false}, {1, QRect(1920, 0, 1280, 1024), true}, {2, QRect(3200, 0, 800, 600), false}};

TEST(ScreenRules, SourcesListTheMainMonitorFirst) {
    // The id keeps the monitor's number while the name counts positions in the sorted list:
    // monitor 1 moves to the front as "Screen 1", and monitor 0 becomes "Screen 2".
    EXPECT_EQ(screenSources(kRulesMonitors),
              (QList<ScreenSource>{{"1", "Screen 1"}, {"0", "Screen 2"}, {"2", "Screen 3"}}));
    // Without a main one the server's order holds.
    EXPECT_EQ(screenSources({{4, QRect(0, 0, 10, 10), false}, {7, QRect(10, 0, 10, 10), false}}),
              (QList<ScreenSource>{{"4", "Screen 1"}, {"7", "Screen 2"}}));
    EXPECT_TRUE(screenSources({}).isEmpty());
}

// An optional holding QString() counts as no id, just like nullopt. Other ids must match exactly:
// "01" is refused although monitor 1 exists.
TEST(ScreenRules, OnlyARequestWithoutAnIdTakesTheMainMonitor) {
    struct Case {
        std::optional<QString> id;
        std::optional<uint32_t> monitor;
    };
    const Case cases[] = {
        {std::nullopt, 1u},
        {QString(), 1u},
        {"0", 0u},
        {"2", 2u},
        // An id naming no monitor fails rather than sharing another screen.
        {"5", std::nullopt},
        {"01", std::nullopt},
        {"Screen 1", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Monitor> chosen = monitorForCapture(kRulesMonitors, c.id);
        // Comparing optionals keeps monitor 0 apart from no monitor, which a plain number could
        // not.
        EXPECT_EQ(chosen ? std::optional<uint32_t>(chosen->number) : std::nullopt, c.monitor)
            << c.id.value_or("(none)").toStdString();
    }
    // With no monitors there is nothing to fall back on, even for a request without an id.
    EXPECT_FALSE(monitorForCapture({}, std::nullopt));
}

// Paints a blue picture with red rows at the top and green ones at the bottom, so a test can see
// which edge was cut. Keep edgeRows within half the height, or the bands overwrite each other.
QImage screenRulesBands(int width, int height, int edgeRows) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < edgeRows; ++y)
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(255, 0, 0));
            image.setPixel(x, height - 1 - y, qRgb(0, 255, 0));
        }
    return image;
}

TEST(ScreenRules, ThumbnailsCoverTheBoxAndCutEvenly) {
    // 16:10 (640 × 400, scaled to 320 × 200): 10 rows go at the top and 10
    // at the bottom, so bands of 20 source rows at each edge disappear.
    const QImage tall = coverThumbnail(screenRulesBands(640, 400, 20));
    ASSERT_EQ(tall.size(), QSize(320, 180));
    // Rows 1 and 178 stand one row inside the result, leaving room for blending where the bands
    // were cut. qRgb carries full alpha, so the OR makes this a comparison of colour alone.
    for (int y : {1, 90, 178}) EXPECT_EQ(qRgb(0, 0, 255), tall.pixel(160, y) | 0xFF000000u) << y;
    // 16:9 scales exactly: the edge bands stay.
    const QImage exact = coverThumbnail(screenRulesBands(1920, 1080, 60));
    ASSERT_EQ(exact.size(), QSize(320, 180));
    // The scale is 1920 / 320 = 6, so 60 source rows become 10: red fills rows 0 to 9 and green
    // rows 170 to 179.
    EXPECT_EQ(qRed(exact.pixel(160, 2)), 255);
    EXPECT_EQ(qGreen(exact.pixel(160, 177)), 255);
    // Wider than 16:9: columns are cut at both sides, rows kept.
    QImage wide(720, 180, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 200; ++x) wide.setPixel(x, y, qRgb(255, 0, 0));
    // The height already fits, so nothing is scaled and 720 - 320 = 400 columns go, 200 from
    // either side. Result column 1 is then source column 201, just past the red.
    EXPECT_EQ(coverThumbnail(wide).pixel(1, 90) | 0xFF000000u, qRgb(0, 0, 255));

    const QByteArray png = thumbnailPng(tall);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(320, 180));
    EXPECT_TRUE(thumbnailPng(QImage()).isEmpty());
}

// Fractions are dropped, not rounded, so 29.97 gives 29. NaN needs its own care: it fails ordinary
// comparisons, and converting it to int is undefined.
TEST(ScreenRules, RateIsTakenWholeAndAtLeastOne) {
    const std::pair<double, int> cases[] = {{30, 30}, {29.97, 29},       {2, 2},    {1.99, 1}, {1, 1}, {0, 1},
                                            {-5, 1},  {std::nan(""), 1}, {60.5, 60}};
    for (const auto& [asked, rate] : cases) EXPECT_EQ(captureFrameRate(asked), rate) << asked;
}

// A captured time later than the previous one passes unchanged, even by 100 ns. One that is equal
// or earlier becomes the previous time plus 1,000,000 ns, so 5,000,000 is followed by 6,000,000
// when the clock reads 1,000.
TEST(ScreenRules, FrameTimestampsAlwaysIncrease) {
    struct Case {
        std::optional<int64_t> previous;
        int64_t captured;
        int64_t sent;
    };
    const Case cases[] = {{std::nullopt, 5, 5}, {100, 200, 200}, {200, 200, 1'000'200}, {5'000'000, 1'000, 6'000'000}};
    for (const Case& c : cases) EXPECT_EQ(nextFrameTimestampNs(c.previous, c.captured), c.sent) << c.captured;
}

// One sign and leading zeros are accepted, unlike in monitor ids, and "-0" passes because its
// value is still zero. 4294967295 is the largest 32-bit value; one more must fail instead of
// wrapping to display 0. Spaces and digits outside ASCII are refused.
TEST(ScreenRules, DisplayNumbersAreStrictDecimals) {
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {{"0", 0u},
                                                                     {"5", 5u},
                                                                     {"+5", 5u},
                                                                     {"-0", 0u},
                                                                     {"007", 7u},
                                                                     {"4294967295", 4294967295u},
                                                                     {"4294967296", std::nullopt},
                                                                     {"99999999999999999999", std::nullopt},
                                                                     {"-1", std::nullopt},
                                                                     {"", std::nullopt},
                                                                     {"+", std::nullopt},
                                                                     {"-", std::nullopt},
                                                                     {"abc", std::nullopt},
                                                                     {"5a", std::nullopt},
                                                                     {" 5", std::nullopt},
                                                                     {"5 ", std::nullopt},
                                                                     {"+-5", std::nullopt},
                                                                     {"٣", std::nullopt}};
    for (const auto& [text, number] : cases) EXPECT_EQ(parseDisplayNumber(QString::fromUtf8(text)), number) << text;
}

// The display has no default, so a missing, numeric or unreadable sourceId rejects the whole
// request. A colour or thickness of the wrong kind is replaced instead.
TEST(ScreenRules, ShowArgumentsFallBackOnlyForColourAndThickness) {
    const auto parsed = [](const QVariant& arguments) { return parseSharingFrameShow(arguments); };
    EXPECT_FALSE(parsed(QVariant()));
    EXPECT_FALSE(parsed(QVariantMap{}));
    EXPECT_FALSE(parsed(QVariantMap{{"sourceId", 3}}));
    EXPECT_FALSE(parsed(QVariantMap{{"sourceId", "Screen"}}));
    EXPECT_FALSE(parsed(QVariant(QStringLiteral("3"))));

    const auto defaults =
        parsed(QVariantMap{{"sourceId", "+3"}, {"isWindow", true}, {"color", "red"}, {"thickness", "x"}});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->display, 3u);
    EXPECT_EQ(defaults->color, 0xFFA84550u);
    EXPECT_EQ(defaults->thickness, 3.0);

    // 0xFF00FF00 does not fit a signed 32-bit int, so the colour travels as a 64-bit number.
    const auto given = parsed(QVariantMap{{"sourceId", "0"}, {"color", qint64(0xFF00FF00)}, {"thickness", 5.5}});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->color, 0xFF00FF00u);
    EXPECT_EQ(given->thickness, 5.5);
}

TEST(ScreenRules, FrameRingRunsAlongTheEdges) {
    // The order is top, bottom, left, right. A thickness of 2.5 becomes 3, and the side strips are
    // 50 - 2 * 3 = 44 high, so the corners belong to top and bottom and no pixel is covered twice.
    const auto ring = sharingFrameRing(QSize(100, 50), 2.5);
    EXPECT_EQ(ring[0], QRect(0, 0, 100, 3));
    EXPECT_EQ(ring[1], QRect(0, 47, 100, 3));
    EXPECT_EQ(ring[2], QRect(0, 3, 3, 44));
    EXPECT_EQ(ring[3], QRect(97, 3, 3, 44));
    EXPECT_EQ(sharingFrameRing(QSize(100, 50), 0)[0].height(), 1);
    // Thickness stays between 1 and half the shorter side, here 50 / 2 = 25, where top and bottom
    // meet.
    EXPECT_EQ(sharingFrameRing(QSize(100, 50), 1000)[0].height(), 25);
}

TEST(ScreenRules, FrameRingIsPaintedOverWithThePixelsInside) {
    // A 6 × 6 capture at (10, 10) whose every pixel holds its own number; a
    // ring of 1 along its edges takes the row or column next to it.
    const QRect captured(10, 10, 6, 6);
    struct Case {
        QRect ring;
        int thickness;
        QList<int> row0;  // the first row afterwards
        QList<int> row2;  // the third row afterwards
    };
    // Pixel (x, y) holds 6 * y + x. With thickness 1 the corner takes (1, 1), which is 7; with
    // thickness 2 only 14, 15, 20 and 21 lie inside, so the corner takes 14.
    const Case cases[] = {
        {QRect(10, 10, 6, 6), 1, {7, 7, 8, 9, 10, 10}, {13, 13, 14, 15, 16, 16}},
        {QRect(10, 10, 6, 6), 2, {14, 14, 14, 15, 15, 15}, {14, 14, 14, 15, 15, 15}},
        // A frame on another monitor, or one wider than the picture, is left.
        {QRect(100, 10, 6, 6), 1, {0, 1, 2, 3, 4, 5}, {12, 13, 14, 15, 16, 17}},
        {QRect(0, 0, 60, 60), 1, {0, 1, 2, 3, 4, 5}, {12, 13, 14, 15, 16, 17}},
    };
    for (const Case& c : cases) {
        // Painting happens in place, so the numbers are laid out afresh for each case.
        uint32_t pixels[36];
        for (uint32_t i = 0; i < 36; ++i) pixels[i] = i;
        // The stride is in bytes, four per pixel. Ring and capture share desktop coordinates,
        // while the buffer starts at the capture's corner.
        paintOverFrameRing(reinterpret_cast<uint8_t*>(pixels), 6 * 4, captured, FrameRingPlace{c.ring, c.thickness});
        QList<int> row0;
        QList<int> row2;
        for (int x = 0; x < 6; ++x) {
            row0 << int(pixels[x]);
            row2 << int(pixels[12 + x]);
        }
        EXPECT_EQ(row0, c.row0) << c.thickness;
        EXPECT_EQ(row2, c.row2) << c.thickness;
    }
}

}  // namespace
}  // namespace kavru::screen_share
