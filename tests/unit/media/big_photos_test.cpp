// A 48-megapixel photo (8000 × 6000): its pixels alone take 192 MB, above
// the 128 MB the image codecs allow by default. It is described and
// thumbnailed for sending, and shown in a bubble and in the viewer when
// received; where the codec can, the photo is decoded already scaled.

#include "media_support.h"

#include "core/media/attachment_sender.h"
#include "core/media/blurhash.h"
#include "core/media/bounded_image.h"
#include "core/media/images.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::media::test {
namespace {

// The photo: colours across, from green-blue on the left to red on the
// right, drawn through a colour table (so making it takes 48 MB). As a
// JPEG, which the codec decodes already scaled; as a PNG with a palette,
// which the codec decodes whole (to 192 MB) before scaling.
QImage bigPhotoPicture() {
    QImage img(8000, 6000, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i) table << qRgb(i, 255 - i, 160);
    img.setColorTable(table);
    for (int y = 0; y < img.height(); ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) line[x] = static_cast<uchar>(x * 256 / img.width());
    }
    return img;
}

Bytes bigPhotoEncoded(const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(bigPhotoPicture().save(&buffer, format, 80));
    return Bytes(out.begin(), out.end());
}

const Bytes& bigPhotoJpeg() {
    static const Bytes jpeg = bigPhotoEncoded("JPEG");
    return jpeg;
}

const Bytes& bigPhotoPng() {
    static const Bytes png = bigPhotoEncoded("PNG");
    return png;
}

QString bigPhotoFileIn(const QTemporaryDir& dir, const Bytes& photo) {
    const QString path = dir.filePath(QStringLiteral("received"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(photo.data()), static_cast<qint64>(photo.size()));
    return path;
}

struct BigPhotoCase {
    const char* name;
    const Bytes& (*bytes)();
};
const BigPhotoCase kBigPhotos[] = {{"IMG_0001.jpg", bigPhotoJpeg}, {"IMG_0002.png", bigPhotoPng}};

// The codecs' own default limit, for the checks that the small rasters are
// decoded already scaled.
class CodecDefaultLimit {
public:
    CodecDefaultLimit() : before_(QImageReader::allocationLimit()) { QImageReader::setAllocationLimit(128); }
    ~CodecDefaultLimit() { QImageReader::setAllocationLimit(before_); }

private:
    int before_;
};

class BigPhotos : public kavru::test::LoopTest {};

TEST_F(BigPhotos, IsDescribedAndThumbnailedForSending) {
    FakePlatform platform(QDir::tempPath());
    AttachmentSender sender(platform);
    for (const BigPhotoCase& c : kBigPhotos) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(imageSizeOf(c.bytes()), QSize(8000, 6000));
        const auto described = runTask(sender.describe(QString::fromLatin1(c.name), c.bytes()));
        EXPECT_EQ(described.width(), 8000u);
        EXPECT_EQ(described.height(), 6000u);
        EXPECT_EQ(described.blurhash().size(), 28u);
        // The blurhash draws the photo: green-blue on the left, red on the right.
        const auto decoded = decodeBlurHash(QString::fromStdString(described.blurhash()));
        ASSERT_TRUE(decoded);
        const Bytes& drawn = *decoded;
        ASSERT_EQ(drawn.size(), 24u * 24 * 4);
        const auto at = [&drawn](int x, int channel) { return static_cast<int>(drawn[(12 * 24 + x) * 4 + channel]); };
        EXPECT_LT(at(1, 0), at(22, 0));
        EXPECT_GT(at(1, 1), at(22, 1));

        const auto thumbnail = runTask(thumbnailWithEngine(c.bytes()));
        ASSERT_TRUE(thumbnail);
        QImage small;
        ASSERT_TRUE(small.loadFromData(thumbnail->data(), static_cast<int>(thumbnail->size()), "JPEG"));
        EXPECT_EQ(small.size(), QSize(512, 384));
    }
}

TEST_F(BigPhotos, ShowsInItsBubbleAndInTheViewerWhenReceived) {
    struct Case {
        QSize bounds;
        bool cover;
        QSize decoded;
    };
    const Case cases[] = {
        {{600, 400}, true, {600, 450}},       // the bubble's tile, covered
        {{300, 300}, false, {300, 225}},      // fitted
        {{4096, 4096}, false, {4096, 3072}},  // the viewer on a large screen
    };
    for (const BigPhotoCase& photo : kBigPhotos) {
        QTemporaryDir dir;
        const QString path = bigPhotoFileIn(dir, photo.bytes());
        for (const Case& c : cases) {
            // The whole-decoding codec once, for the tile.
            if (photo.bytes == bigPhotoPng && !c.cover) continue;
            const QImage shown = runTask(decodeBoundedFileOffLoop(path, c.bounds, c.cover));
            EXPECT_EQ(shown.size(), c.decoded) << photo.name << " in " << c.bounds.width() << "x" << c.bounds.height();
        }
    }
}

// The preview for the description, the thumbnail and the pictures on screen
// are decoded already scaled: they need no more than the codecs' default.
TEST_F(BigPhotos, SmallRastersNeverDecodeTheWholePhoto) {
    QTemporaryDir dir;
    const QString path = bigPhotoFileIn(dir, bigPhotoJpeg());
    const CodecDefaultLimit limit;
    const auto preview = previewOfImage(bigPhotoJpeg());
    ASSERT_TRUE(preview);
    EXPECT_EQ(QSize(preview->width, preview->height), QSize(8000, 6000));
    EXPECT_EQ(QSize(preview->small.width, preview->small.height), QSize(64, 48));
    EXPECT_TRUE(thumbnailOfImage(bigPhotoJpeg()));
    EXPECT_EQ(decodeBoundedFile(path, QSize(600, 400), true).size(), QSize(600, 450));
    EXPECT_EQ(decodeBoundedFile(path, QSize(4096, 4096), false).size(), QSize(4096, 3072));
}

// Whole decodes are governed by the program's own caps (200 megapixels),
// not by the codecs' default.
TEST_F(BigPhotos, TheCodecsAllowWhatTheProgramsCapsAllow) {
    EXPECT_GE(QImageReader::allocationLimit(), kDecodeAllocationLimitMiB);
    EXPECT_GE(static_cast<int64_t>(kDecodeAllocationLimitMiB) << 20, kMaxDecodePixels * 4);
}

}  // namespace
}  // namespace kavru::media::test
