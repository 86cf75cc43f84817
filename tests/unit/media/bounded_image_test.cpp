#include "core/media/bounded_image.h"
#include "tests/support/loop_test.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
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

// A GIF of one pixel on a `width` × `height` screen: Qt's GIF reader
// decodes the whole screen and ignores the size it is asked to scale to.
Bytes gifScreenOnly(uint16_t width, uint16_t height) {
    Bytes b = {'G',  'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0,    0,    0, 0xff, 0xff,
               0xff, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
    qToLittleEndian<uint16_t>(width, b.data() + 6);
    qToLittleEndian<uint16_t>(height, b.data() + 8);
    return b;
}

TEST(BoundedImage, APictureWhoseReaderIgnoresTheAskedSizeIsStillBounded) {
    // The reader names one size in its header and decodes the whole screen;
    // the picture comes out at the bounded size of what the header named.
    const Bytes gif = gifScreenOnly(65000, 200);
    const std::optional<QSize> named = imageSizeOf(gif);
    ASSERT_TRUE(named.has_value());
    const auto raster = decodeBoundedImage(gif);
    ASSERT_TRUE(raster.has_value());
    EXPECT_EQ(QSize(raster->width, raster->height), boundedImageSize(*named));
    EXPECT_LE(raster->width, kBoundedImageMaxSide);
    EXPECT_EQ(raster->rgba.size(), std::size_t(raster->width) * std::size_t(raster->height) * 4);

    const auto thumbnail = thumbnailOfImage(gif);
    ASSERT_TRUE(thumbnail.has_value());
    const QImage small = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(thumbnail->data()), static_cast<qsizetype>(thumbnail->size())));
    EXPECT_EQ(small.size(), thumbnailTargetSize(named->width(), named->height()));
    EXPECT_LE(small.width(), kThumbnailMaxSide);

    QTemporaryDir dir;
    QFile file(dir.filePath("wide.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
    file.close();
    const QImage shown = decodeBoundedFile(file.fileName(), QSize(320, 240), false);
    EXPECT_LE(shown.width(), 320);
    EXPECT_LE(shown.height(), 240);
    EXPECT_FALSE(shown.isNull());
}

QString writeTo(const QTemporaryDir& dir, const char* name, const Bytes& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return path;
}

// A stored picture is decoded for the screen no larger than its box:
// fitted inside it (floor of the smaller scale) or just covering it, never
// above its natural size, as shown (orientation applied); refused without
// decoding when the file or the picture is too large; null when missing or
// no picture.
TEST(BoundedImage, StoredPicturesAreDecodedForTheirBoxOrRefused) {
    QTemporaryDir dir;
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QImage tall(200, 100, QImage::Format_RGB32);
    tall.fill(Qt::yellow);
    const QString png = writeTo(dir, "photo.png", encoded(photo, "png"));
    const QString turned = writeTo(dir, "turned.jpg", encoded(tall, "jpeg", QImageIOHandler::TransformationRotate90));
    const QString huge = writeTo(dir, "huge.bmp", bmpHeaderOnly(12000, 9000));
    const QString text = writeTo(dir, "notes.png", bytesOf("not a picture"));
    const QString oversized = writeTo(dir, "big.png", encoded(photo, "png"));
    QFile(oversized).resize(kBoundedImageMaxBytes + 1);
    struct Case {
        const char* name;
        QString path;
        QSize bounds;
        bool cover;
        QSize decoded;  // empty: refused
    };
    const Case cases[] = {
        {"fitted inside", png, {300, 200}, false, {266, 200}},
        {"covering", png, {300, 200}, true, {300, 225}},
        {"a box larger than the picture", png, {4096, 4096}, false, {800, 600}},
        {"covering a larger box", png, {1000, 1000}, true, {800, 600}},
        {"turned, fitted as shown", turned, {50, 50}, false, {25, 50}},
        {"turned, natural as shown", turned, {4096, 4096}, false, {100, 200}},
        {"108 megapixels in the header", huge, {4096, 4096}, false, {}},
        {"a file over 64 MiB", oversized, {300, 200}, false, {}},
        {"no picture", text, {300, 200}, false, {}},
        {"missing", dir.filePath("gone.png"), {300, 200}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = decodeBoundedFile(c.path, c.bounds, c.cover);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.decoded);
    }
    EXPECT_EQ(coveringDecodeSize({8000, 2000}, {100, 100}), QSize(400, 100));
}

// Views of one file at the same bounds share a decoded copy; the least
// recently used copies go past the budget; nothing is kept of a failure.
TEST(BoundedImage, DecodedCopiesAreSharedWithinABudget) {
    const auto picture = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    const int64_t oneCopy = picture(100).sizeInBytes();
    BoundedImageCache cache(3 * oneCopy);
    const BoundedImageKey a{QStringLiteral("/a.png"), {100, 100}, false};
    const BoundedImageKey aCover{QStringLiteral("/a.png"), {100, 100}, true};
    const BoundedImageKey aLarger{QStringLiteral("/a.png"), {200, 200}, false};
    const BoundedImageKey b{QStringLiteral("/b.png"), {100, 100}, false};
    cache.insert(a, picture(100));
    cache.insert(aCover, picture(100));
    cache.insert(b, picture(100));
    EXPECT_TRUE(cache.find(a));  // now the most recently used
    EXPECT_FALSE(cache.find(aLarger));
    cache.insert(aLarger, picture(100));
    EXPECT_FALSE(cache.find(aCover)) << "the least recently used went";
    EXPECT_TRUE(cache.find(a));
    EXPECT_TRUE(cache.find(b));
    EXPECT_EQ(cache.bytes(), 3 * oneCopy);
    cache.insert(BoundedImageKey{QStringLiteral("/broken.png"), {100, 100}, false}, QImage());
    EXPECT_FALSE(cache.find(BoundedImageKey{QStringLiteral("/broken.png"), {100, 100}, false}));
    EXPECT_EQ(cache.bytes(), 3 * oneCopy);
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

    QTemporaryDir dir;
    const QString path = writeTo(dir, "photo.png", encoded(image, "png"));
    EXPECT_EQ(runTask(decodeBoundedFileOffLoop(path, QSize(150, 150), false)).size(), QSize(150, 100));
}

}  // namespace
}  // namespace kavru::media
