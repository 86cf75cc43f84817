#include "core/media/images.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace kavru::media {

namespace {

QByteArray viewOf(std::span<const uint8_t> bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

int roundHalfAway(double v) {
    return static_cast<int>(std::lround(v));
}

bool swapsSides(QImageIOHandler::Transformations t) {
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

// A reader over the bytes that applies the picture's orientation; none
// when the header cannot be read or the picture is too large to decode.
struct Reader {
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
    QSize raw;

    explicit Reader(std::span<const uint8_t> bytes) : data(viewOf(bytes)) {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
        raw = reader.size();
    }
    bool usable() const {
        return raw.isValid() && raw.width() > 0 && raw.height() > 0 &&
               static_cast<int64_t>(raw.width()) * raw.height() <= kMaxDecodePixels;
    }
    QSize shown() const { return swapsSides(reader.transformation()) ? raw.transposed() : raw; }
};

std::optional<ImageRaster> toRaster(const QImage& decoded) {
    if (decoded.isNull()) return std::nullopt;
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    ImageRaster r;
    r.width = image.width();
    r.height = image.height();
    r.rgba.resize(static_cast<std::size_t>(r.width) * r.height * 4);
    for (int y = 0; y < r.height; ++y)
        std::copy_n(image.constScanLine(y), static_cast<std::size_t>(r.width) * 4,
                    r.rgba.data() + static_cast<std::size_t>(y) * r.width * 4);
    if (r.rgba.empty()) return std::nullopt;
    return r;
}

std::optional<Bytes> jpegOf(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality)) return std::nullopt;
    return Bytes(out.begin(), out.end());
}

template <class R, class F>
QCoro::Task<R> offLoop(F work) {
    QFuture<R> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

// The size a picture of `shown` size is sampled down to for its blurhash:
// the longer side 64, each side rounded, at least 1.
QSize blurHashSize(QSize shown) {
    const int longer = std::max(shown.width(), shown.height());
    if (longer <= kBlurHashMaxSide) return shown;
    const auto side = [longer](int s) {
        return std::clamp(roundHalfAway(static_cast<double>(s) * kBlurHashMaxSide / longer), 1, kBlurHashMaxSide);
    };
    return {side(shown.width()), side(shown.height())};
}

void raiseDecodeLimit() {
    if (QImageReader::allocationLimit() < kDecodeAllocationLimitMiB)
        QImageReader::setAllocationLimit(kDecodeAllocationLimitMiB);
}

}  // namespace

void allowDecodingWithinOwnCaps() {
    raiseDecodeLimit();
}

// Before any window or worker exists, so no decoding runs meanwhile.
Q_COREAPP_STARTUP_FUNCTION(raiseDecodeLimit)

QSize thumbnailTargetSize(int width, int height) {
    const int longer = std::max(width, height);
    if (longer <= kThumbnailMaxSide) return {width, height};
    const auto side = [longer](int s) {
        return std::clamp(roundHalfAway(static_cast<double>(s) * kThumbnailMaxSide / longer), 1, kThumbnailMaxSide);
    };
    return {side(width), side(height)};
}

std::optional<QSize> imageSizeOf(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    if (!r.raw.isValid()) return std::nullopt;
    return r.shown();
}

std::optional<ImageRaster> rasterizeImage(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    if (!r.usable()) return std::nullopt;
    return toRaster(r.reader.read());
}

std::optional<ImagePreview> previewOfImage(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    if (!r.usable()) return std::nullopt;
    const QSize shown = r.shown();
    const QSize target = blurHashSize(shown);
    if (target != shown) {
        // The reader scales before it turns the picture.
        r.reader.setQuality(49);
        r.reader.setScaledSize(swapsSides(r.reader.transformation()) ? target.transposed() : target);
    }
    auto raster = toRaster(r.reader.read());
    if (!raster) return std::nullopt;
    return ImagePreview{shown.width(), shown.height(), downsampleForBlurHash(*raster)};
}

std::optional<Bytes> thumbnailOfImage(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    if (!r.usable()) return std::nullopt;
    const QSize target = thumbnailTargetSize(r.raw.width(), r.raw.height());
    if (target != r.raw) {
        // Below quality 50 Qt's JPEG reader shrinks while it decompresses
        // (DCT scaling) instead of decoding at full size and scaling after.
        r.reader.setQuality(49);
        r.reader.setScaledSize(target);
    }
    QImage image = r.reader.read();
    // Some readers (GIF) ignore the scaled size: their picture is scaled here.
    const QSize shownTarget = swapsSides(r.reader.transformation()) ? target.transposed() : target;
    if (!image.isNull() && image.size() != shownTarget)
        image = image.scaled(shownTarget, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto raster = toRaster(image);
    if (!raster) return std::nullopt;
    return encodeThumbnailJpeg(raster->height, raster->rgba, raster->width);
}

std::optional<Bytes> encodeThumbnailJpeg(int height, std::span<const uint8_t> rgba, int width) {
    if (width < 1 || height < 1 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
    QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    const QSize target = thumbnailTargetSize(width, height);
    QImage shown = target == QSize(width, height)
                       ? image.convertToFormat(QImage::Format_RGB888)
                       : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB888);
    std::optional<Bytes> last;
    for (int quality : {80, 65, 50, 35}) {
        last = jpegOf(shown, quality);
        if (!last) return std::nullopt;
        if (static_cast<int64_t>(last->size()) <= kThumbnailTargetBytes) return last;
    }
    if (static_cast<int64_t>(last->size()) <= kThumbnailLimitBytes) return last;
    return std::nullopt;
}

ImageRaster downsampleForBlurHash(const ImageRaster& raster) {
    const int longer = std::max(raster.width, raster.height);
    if (longer <= kBlurHashMaxSide) return raster;
    const auto side = [longer](int s) {
        return std::clamp(roundHalfAway(static_cast<double>(s) * kBlurHashMaxSide / longer), 1, kBlurHashMaxSide);
    };
    ImageRaster out;
    out.width = side(raster.width);
    out.height = side(raster.height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int i = 0; i < out.height; ++i) {
        const int sy = static_cast<int>(static_cast<int64_t>(raster.height) * i / out.height);
        for (int j = 0; j < out.width; ++j) {
            const int sx = static_cast<int>(static_cast<int64_t>(raster.width) * j / out.width);
            std::copy_n(raster.rgba.data() + (static_cast<std::size_t>(sy) * raster.width + sx) * 4, 4,
                        out.rgba.data() + (static_cast<std::size_t>(i) * out.width + j) * 4);
        }
    }
    return out;
}

QSize boundsForBox(double width, double height, double devicePixelRatio) {
    const auto bound = [devicePixelRatio](double side) {
        const double product = side * devicePixelRatio;
        if (!std::isfinite(product) || product >= kBoundedImageMaxSide) return kBoundedImageMaxSide;
        return std::max(1, static_cast<int>(std::ceil(product)));
    };
    return {bound(width), bound(height)};
}

QSize boundedDecodeSize(QSize natural, QSize bounds) {
    if (natural.width() <= bounds.width() && natural.height() <= bounds.height()) return natural;
    const double scale = std::min(static_cast<double>(bounds.width()) / natural.width(),
                                  static_cast<double>(bounds.height()) / natural.height());
    const auto side = [scale](int s, int bound) {
        return std::clamp(static_cast<int>(std::floor(s * scale)), 1, bound);
    };
    return {side(natural.width(), bounds.width()), side(natural.height(), bounds.height())};
}

QCoro::Task<std::optional<ImageRaster>> rasterizeWithEngine(Bytes bytes) {
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    auto work = [shared] { return rasterizeImage(*shared); };
    auto task = offLoop<std::optional<ImageRaster>>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<Bytes>> thumbnailWithEngine(Bytes bytes) {
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    auto work = [shared] { return thumbnailOfImage(*shared); };
    auto task = offLoop<std::optional<Bytes>>(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<ImagePreview>> previewWithEngine(Bytes bytes) {
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    auto work = [shared] { return previewOfImage(*shared); };
    auto task = offLoop<std::optional<ImagePreview>>(std::move(work));
    co_return co_await std::move(task);
}

}  // namespace kavru::media
