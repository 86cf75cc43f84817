// Pictures from outside: a peer's attachment, a picked file, a stored
// avatar (PNG, JPEG, WebP, GIF), read for their size, decoded within the
// bounds, thumbnailed when small, and blurhash texts. A picture that cannot
// be read is none; a decoded one holds exactly its pixels.

#include "tests/fuzz/support/fuzz_support.h"

#include "core/media/blurhash.h"
#include "core/media/bounded_image.h"
#include "core/media/images.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>

namespace {

// KAVRU_FUZZ_WRITE_SEEDS=<folder>: small pictures of each kind the program
// writes, as seeds.
void writePicturesSeeds(const QString& folder) {
    QImage image(5, 3, QImage::Format_RGBA8888);
    image.fill(QColor(200, 30, 90, 128));
    image.setPixelColor(1, 1, Qt::green);
    for (const char* format : {"PNG", "JPEG"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        for (const char prefix : {'P', 'F', 'G'}) {
            QFile file(folder + "/" + QString::fromLatin1(format).toLower() + "_" + QChar(prefix));
            if (file.open(QIODevice::WriteOnly)) file.write(prefix + bytes);
        }
    }
}

void checkPicturesRaster(const kavru::media::ImageRaster& raster, int maxSide) {
    if (raster.width < 1 || raster.height < 1 || raster.width > maxSide || raster.height > maxSide ||
        raster.rgba.size() != std::size_t(raster.width) * std::size_t(raster.height) * 4) {
        kavru::fuzz::broken("a decoded picture that does not hold its pixels");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    using namespace kavru::media;
    static const bool wrote = [] {
        const QByteArray folder = qgetenv("KAVRU_FUZZ_WRITE_SEEDS");
        if (!folder.isEmpty()) writePicturesSeeds(QString::fromLocal8Bit(folder));
        return true;
    }();
    (void)wrote;
    if (size < 1) return 0;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    if (data[0] == 'B') {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        if (const auto rgba = decodeBlurHash(text);
            rgba && rgba->size() != kBlurHashDecodeSide * kBlurHashDecodeSide * 4) {
            fuzz::broken("a blurhash decoded to the wrong size");
        }
        return 0;
    }
    const std::optional<QSize> natural = imageSizeOf(bytes);
    if (const auto raster = decodeBoundedImage(bytes)) checkPicturesRaster(*raster, kBoundedImageMaxSide);
    // Whole decodes and thumbnails only for pictures of at most one
    // megapixel (their callers bound them), so that runs stay quick.
    if (natural && int64_t(natural->width()) * natural->height() <= 1'000'000) {
        if (const auto raster = rasterizeImage(bytes)) {
            // A reader may decode another size than its header names (a GIF's
            // screen); the toolkit's allocation limit bounds it.
            checkPicturesRaster(*raster, 1 << 16);
            const ImageRaster small = downsampleForBlurHash(*raster);
            checkPicturesRaster(small, kBlurHashMaxSide);
            (void)encodeBlurHash(small.rgba, small.width, small.height);
        }
        if (const auto thumbnail = thumbnailOfImage(bytes)) {
            const QImage small = QImage::fromData(
                QByteArray(reinterpret_cast<const char*>(thumbnail->data()), qsizetype(thumbnail->size())), "JPEG");
            if (small.isNull() || small.width() > kThumbnailMaxSide || small.height() > kThumbnailMaxSide) {
                fuzz::broken("a thumbnail that is no small JPEG");
            }
        }
    }
    if (data[0] == 'F' || data[0] == 'G') {
        // The same bytes as a stored file, decoded for the screen.
        static const QString path = fuzz::scratchDir() + "/picture";
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
            file.close();
            // 'F' fits the picture inside the box, 'G' covers it.
            const bool cover = data[0] == 'G';
            const QImage shown = decodeBoundedFile(path, QSize(320, 240), cover);
            const QSize most = cover ? QSize(kBoundedImageMaxSide, kBoundedImageMaxSide) : QSize(320, 240);
            if (!shown.isNull() && (shown.width() > most.width() || shown.height() > most.height())) {
                fuzz::broken("a stored picture decoded beyond its box");
            }
        }
    }
    return 0;
}
