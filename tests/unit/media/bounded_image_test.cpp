#include "core/media/bounded_image.h"
#include "tests/support/loop_test.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kavru::media {
namespace {

Bytes encoded(const QImage& image, const char* format, QImageIOHandler::Transformations turn = {}) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (turn) writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return Bytes(out.begin(), out.end());
}

// A BMP whose header claims `width` × `height`; its pixels are missing, so
// only a reader that trusts the header would try to decode it.
Bytes bmpHeaderOnly(int32_t width, int32_t height) {
    Bytes b(54, 0);
    auto put32 = [&b](std::size_t at, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + at); };
    auto put16 = [&b](std::size_t at, uint16_t v) { qToLittleEndian<uint16_t>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    return b;
}

TEST(BoundedImage, SizesKeepProportionsWithTheLongerSideAt4096) {
    struct Case {
        QSize natural;
        QSize bounded;
    };
    const Case cases[] = {
        {{4000, 3000}, {4000, 3000}}, {{4096, 100}, {4096, 100}}, {{8192, 6144}, {4096, 3072}},
        {{3000, 9000}, {1365, 4096}}, {{100000, 2}, {4096, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(boundedImageSize(c.natural), c.bounded) << c.natural.width();
}

TEST(BoundedImage, RefusesOversizedFilesAndPicturesBeforeDecoding) {
    // 64 MiB and one byte of an otherwise valid picture.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    Bytes big = encoded(small, "png");
    EXPECT_TRUE(decodeBoundedImage(big).has_value());
    big.resize(static_cast<std::size_t>(kBoundedImageMaxBytes) + 1, 0);
    EXPECT_FALSE(decodeBoundedImage(big).has_value());

    // 12,000 × 9,000 is 108 megapixels: refused from the header alone.
    EXPECT_FALSE(decodeBoundedImage(bmpHeaderOnly(12000, 9000)).has_value());
    EXPECT_FALSE(decodeBoundedImage(Bytes{}).has_value());
    EXPECT_FALSE(decodeBoundedImage(bytesOf("not a picture")).has_value());
}

TEST(BoundedImage, DecodesLargePicturesShrunkToTheBound) {
    QImage wide(6000, 1500, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    const auto raster = decodeBoundedImage(encoded(wide, "jpeg"));
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->width, 4096);
    EXPECT_EQ(raster->height, 1024);
    EXPECT_EQ(raster->rgba.size(), std::size_t{4096} * 1024 * 4);
}

TEST(BoundedImage, AppliesTheStoredOrientation) {
    // Stored 200 wide and 100 high, left half red; turned a quarter clockwise
    // it shows 100 wide and 200 high with the red half on top.
    QImage stored(200, 100, QImage::Format_RGB32);
    stored.fill(Qt::white);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) stored.setPixel(x, y, qRgb(255, 0, 0));
    const auto raster = decodeBoundedImage(encoded(stored, "jpeg", QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->width, 100);
    EXPECT_EQ(raster->height, 200);
    const auto pixel = [&](int x, int y) { return raster->rgba.data() + (static_cast<std::size_t>(y) * 100 + x) * 4; };
    EXPECT_GT(pixel(50, 20)[0], 200);  // red on top
    EXPECT_LT(pixel(50, 20)[1], 60);
    EXPECT_GT(pixel(50, 180)[1], 200);  // white below
}

TEST(BoundedImage, ATurnedLargePictureIsBoundedAsShown) {
    QImage stored(8000, 2000, QImage::Format_RGB32);
    stored.fill(Qt::green);
    const auto raster = decodeBoundedImage(encoded(stored, "jpeg", QImageIOHandler::TransformationRotate90));
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->width, 1024);
    EXPECT_EQ(raster->height, 4096);
}

class BoundedImageLoop : public kavru::test::LoopTest {};

TEST_F(BoundedImageLoop, DecodesOnAWorkerThread) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const auto raster = runTask(decodeBoundedImageOffLoop(encoded(image, "png")));
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(raster->width, 300);
    EXPECT_EQ(raster->height, 200);
    EXPECT_FALSE(runTask(decodeBoundedImageOffLoop(bmpHeaderOnly(20000, 20000))).has_value());
}

}  // namespace
}  // namespace kavru::media
