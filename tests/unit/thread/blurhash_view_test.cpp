#include "shared/thread/blurhash_view.h"

#include "core/media/blurhash.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

TEST(BlurHashViewTest, CellsCoverTheBoxWithHalfAPixelOfOverlap) {
    struct Case {
        int row, column;
        QSizeF box;
        QRectF cell;
    };
    const Case cases[] = {
        {0, 0, {240, 120}, QRectF(QPointF(0, 0), QPointF(10.5, 5.5))},
        {23, 23, {240, 120}, QRectF(QPointF(230, 115), QPointF(240.5, 120.5))},
        {1,
         2,
         {100, 100},
         QRectF(QPointF(2 * 100.0 / 24, 100.0 / 24), QPointF(3 * 100.0 / 24 + 0.5, 2 * 100.0 / 24 + 0.5))},
    };
    for (const auto& c : cases) {
        const QRectF cell = blurHashCell(c.row, c.column, c.box);
        EXPECT_DOUBLE_EQ(cell.left(), c.cell.left()) << c.row << "," << c.column;
        EXPECT_DOUBLE_EQ(cell.top(), c.cell.top()) << c.row << "," << c.column;
        EXPECT_DOUBLE_EQ(cell.right(), c.cell.right()) << c.row << "," << c.column;
        EXPECT_DOUBLE_EQ(cell.bottom(), c.cell.bottom()) << c.row << "," << c.column;
    }
}

// A preview of one colour paints that colour everywhere inside its rounded
// box, whatever the box's size: no line of the ground between the cells.
TEST(BlurHashViewTest, CellsLeaveNoSeamsOfTheGround) {
    Bytes rgba;
    for (int i = 0; i < media::kBlurHashDecodeSide * media::kBlurHashDecodeSide; ++i)
        rgba.insert(rgba.end(), {40, 120, 200, 255});
    const std::optional<Bytes> preview = rgba;
    for (const QSize size : {QSize(320, 240), QSize(257, 193), QSize(100, 75)}) {
        QImage painted(size, QImage::Format_ARGB32);
        painted.fill(Qt::magenta);
        {
            QPainter painter(&painted);
            paintBlurHash(painter, QSizeF(size), 16, preview, QColor(Qt::magenta));
        }
        const QColor centre(40, 120, 200);
        int off = 0;
        for (int y = 16; y < size.height() - 16; ++y)
            for (int x = 16; x < size.width() - 16; ++x) {
                const QColor c = painted.pixelColor(x, y);
                if (std::abs(c.red() - centre.red()) > 2 || std::abs(c.green() - centre.green()) > 2 ||
                    std::abs(c.blue() - centre.blue()) > 2)
                    ++off;
            }
        EXPECT_EQ(off, 0) << size.width() << "x" << size.height();
    }
}

}  // namespace
}  // namespace kavru::thread
