#include "shared/thread/bubble_outline.h"

#include <QJSEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

// The path text a script builds by joining the numbers into the same
// commands: the outline must read the same, digit for digit, so that the
// bubble draws exactly the shape it drew when its binding built the text.
QString scriptOutline(QJSEngine& engine, qreal w, qreal h, qreal tl, qreal tr, qreal bl, qreal br) {
    const QJSValue build = engine.evaluate(QStringLiteral(
        "(function(w, h, tl, tr, bl, br) {"
        "  return \"M \" + tl + \" 0\""
        "    + \" L \" + (w - tr) + \" 0 A \" + tr + \" \" + tr + \" 0 0 1 \" + w + \" \" + tr"
        "    + \" L \" + w + \" \" + (h - br) + \" A \" + br + \" \" + br + \" 0 0 1 \" + (w - br) + \" \" + h"
        "    + \" L \" + bl + \" \" + h + \" A \" + bl + \" \" + bl + \" 0 0 1 0 \" + (h - bl)"
        "    + \" L 0 \" + tl + \" A \" + tl + \" \" + tl + \" 0 0 1 \" + tl + \" 0\" })"));
    return build.call({w, h, tl, tr, bl, br}).toString();
}

TEST(BubbleOutlineTest, ReadsAsTheScriptWroteIt) {
    QJSEngine engine;
    struct Case {
        qreal w, h, tl, tr, bl, br;
    };
    const Case cases[] = {
        {0, 0, 14, 14, 14, 14},                // not laid out yet
        {120, 40, 14, 6, 4, 14},               // whole numbers
        {120.5, 37.25, 6, 14, 14, 6},          // halves and quarters
        {100.0 / 3, 200.0 / 7, 14, 14, 4, 6},  // long fractions
        {8, 10, 14, 14, 14, 14},               // smaller than its corners: negative lengths
        {1e-7, 123456.789, 14, 6, 6, 4},       // tiny and large
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bubbleOutlineText(c.w, c.h, c.tl, c.tr, c.bl, c.br),
                  scriptOutline(engine, c.w, c.h, c.tl, c.tr, c.bl, c.br))
            << c.w << " x " << c.h;
    }
}

// The text is made anew only when an input changes, and announced only when
// it reads differently.
TEST(BubbleOutlineTest, AnnouncesOnlyAChangedOutline) {
    BubbleOutline outline;
    QSignalSpy changed(&outline, &BubbleOutline::pathChanged);
    outline.setWidth(120);
    outline.setHeight(40);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(outline.path(), bubbleOutlineText(120, 40, 14, 14, 14, 14));
    outline.setWidth(120);
    outline.setTopLeft(14);
    EXPECT_EQ(changed.count(), 2);
    outline.setBottomRight(4);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(outline.path(), bubbleOutlineText(120, 40, 14, 14, 14, 4));
}

}  // namespace
}  // namespace kavru::thread
