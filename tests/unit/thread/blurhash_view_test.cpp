#include "shared/thread/blurhash_view.h"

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

}  // namespace
}  // namespace kavru::thread
