/*
 * Decodes image files or bytes into pictures of limited size and keeps finished ones in a cache.
 * The decoders ask the reader for the picture's size and refuse too many pixels before reading
 * any, then have the reader scale while it decodes. A refusal or failed decode comes back as an
 * empty optional or a null image. The off-loop forms run the same decoders on the thread pool. The
 * decoders never touch the cache, so looking up and inserting is left to the caller.
 */
#include "core/media/bounded_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kavru::media {

namespace {

// Some readers (GIF) decode at the natural size whatever size was asked
// for: their picture is scaled to the size asked for here.
QImage withinSize(QImage decoded, QSize target) {
    // A null picture passes through so that callers can still test for failure. The target already
    // has the right proportions, so ignoring the aspect ratio only makes the size exact.
    if (decoded.isNull() || decoded.size() == target) return decoded;
    return decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QSize boundedImageSize(QSize natural) {
    const int longer = std::max(natural.width(), natural.height());
    if (longer <= kBoundedImageMaxSide) return natural;
    const double scale = static_cast<double>(kBoundedImageMaxSide) / longer;
    // The lower clamp keeps very thin pictures alive: with a limit of 1000, 4000 × 1 scales by
    // 0.25 and its short side would round to 0.
    const auto side = [scale](int s) {
        return std::clamp(static_cast<int>(std::lround(s * scale)), 1, kBoundedImageMaxSide);
    };
    return {side(natural.width()), side(natural.height())};
}

std::optional<ImageRaster> decodeBoundedImage(std::span<const uint8_t> bytes) {
    if (bytes.empty() || static_cast<int64_t>(bytes.size()) > kBoundedImageMaxBytes) return std::nullopt;
    // Wraps the caller's bytes without copying, so they must outlive the buffer and the reader.
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.width() <= 0 || raw.height() <= 0) return std::nullopt;
    // Multiplied in 64 bits, and tested before read() so that a small file claiming huge sides is
    // refused before its pixels are decoded.
    if (static_cast<int64_t>(raw.width()) * raw.height() > kBoundedImageMaxPixels) return std::nullopt;
    // The reader scales before it turns the picture, so the scaled size is
    // given in the file's own orientation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // The tested flag is also part of the 270° and mirrored quarter turns. With a limit of 2000, a
    // turned 4000 × 3000 file is shown as 3000 × 4000, gets the target 1500 × 2000, and the reader
    // is given 2000 × 1500.
    const QSize shown = turned ? raw.transposed() : raw;
    const QSize target = boundedImageSize(shown);
    if (target != shown) reader.setScaledSize(turned ? target.transposed() : target);
    const QImage decoded = withinSize(reader.read(), target);
    if (decoded.isNull()) return std::nullopt;
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
    ImageRaster out;
    out.width = image.width();
    out.height = image.height();
    const std::size_t row = static_cast<std::size_t>(out.width) * 4;
    out.rgba.resize(row * static_cast<std::size_t>(out.height));
    // Copied row by row because an image's scan lines may be padded, while the output has no gaps.
    for (int y = 0; y < out.height; ++y)
        std::copy_n(image.constScanLine(y), row, out.rgba.data() + row * static_cast<std::size_t>(y));
    // A failed conversion yields a null image with zero sides, which ends up here.
    if (out.rgba.empty()) return std::nullopt;
    return out;
}

QCoro::Task<std::optional<ImageRaster>> decodeBoundedImageOffLoop(Bytes bytes) {
    // The worker shares ownership, so the bytes stay alive even if the waiting coroutine is
    // destroyed first.
    auto shared = std::make_shared<Bytes>(std::move(bytes));
    QFuture<std::optional<ImageRaster>> future = QtConcurrent::run([shared] { return decodeBoundedImage(*shared); });
    co_return co_await future;
}

QSize coveringDecodeSize(QSize natural, QSize bounds) {
    if (natural.isEmpty() || bounds.isEmpty()) return natural;
    // The larger ratio makes both sides reach the bounds, and rounding up keeps them from falling
    // short: 401 × 300 for 100 × 150 scales by 0.5 to 201 × 150. Pictures are never enlarged.
    const double scale = std::max(static_cast<double>(bounds.width()) / natural.width(),
                                  static_cast<double>(bounds.height()) / natural.height());
    if (scale >= 1.0) return natural;
    const auto side = [scale](int s) { return std::clamp(static_cast<int>(std::ceil(s * scale)), 1, s); };
    return {side(natural.width()), side(natural.height())};
}

namespace {

// Decodes what `reader` reads within `bounds`, under the refusals above.
QImage decodeWithin(QImageReader& reader, QSize bounds, bool cover) {
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.isEmpty()) return {};
    if (static_cast<int64_t>(raw.width()) * raw.height() > kBoundedImageMaxPixels) return {};
    // Sizes are reckoned as shown; the reader scales in the file's own
    // orientation, before it turns the picture.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize shown = turned ? raw.transposed() : raw;
    const QSize capped(std::min(bounds.width(), kBoundedImageMaxSide), std::min(bounds.height(), kBoundedImageMaxSide));
    // Covering can overshoot on one side: 1000 × 200 covering 100 × 100 gives 500 × 100. With a
    // limit of 300 the next step makes that 300 × 60, which no longer covers.
    QSize target = cover ? coveringDecodeSize(shown, capped) : boundedDecodeSize(shown, capped);
    // Covering never decodes a side above the longest allowed.
    if (std::max(target.width(), target.height()) > kBoundedImageMaxSide) target = boundedImageSize(target);
    if (target != shown) reader.setScaledSize(turned ? target.transposed() : target);
    return withinSize(reader.read(), target);
}

}  // namespace

QImage decodeBoundedFile(const QString& path, QSize bounds, bool cover) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kBoundedImageMaxBytes || bounds.isEmpty()) return {};
    QImageReader reader(path);
    return decodeWithin(reader, bounds, cover);
}

QImage decodeBoundedBytes(const QByteArray& bytes, QSize bounds, bool cover) {
    if (bytes.isEmpty() || bytes.size() > kBoundedImageMaxBytes || bounds.isEmpty()) return {};
    // QBuffer needs a non-const array; this copy shares the data, and reading does not detach it.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeWithin(reader, bounds, cover);
}

QCoro::Task<QImage> decodeBoundedFileOffLoop(QString path, QSize bounds, bool cover) {
    QFuture<QImage> future =
        QtConcurrent::run([path, bounds, cover] { return decodeBoundedFile(path, bounds, cover); });
    co_return co_await future;
}

// The methods take no lock, so callers must not use the cache from several threads at once.
BoundedImageCache& BoundedImageCache::shared() {
    static BoundedImageCache cache;
    return cache;
}

std::optional<QImage> BoundedImageCache::find(const BoundedImageKey& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&key](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return std::nullopt;
    // Entries run from least to most recently used, so a hit moves to the back, away from
    // eviction.
    Entry used = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(used));
    return entries_.back().image;
}

void BoundedImageCache::insert(const BoundedImageKey& key, const QImage& image) {
    // Failed decodes are not remembered, so a later lookup misses again.
    if (image.isNull()) return;
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&key](const Entry& e) { return e.key == key; });
    if (it != entries_.end()) {
        // The old picture's bytes leave the total first, or replacing a key would count both.
        bytes_ -= it->image.sizeInBytes();
        entries_.erase(it);
    }
    entries_.push_back(Entry{key, image});
    // With a budget of 100 and entries of 60 and 30, adding 40 makes 130; dropping the oldest
    // leaves 70.
    bytes_ += image.sizeInBytes();
    // The newest stays even when it alone is over the budget.
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
        bytes_ -= entries_.front().image.sizeInBytes();
        entries_.erase(entries_.begin());
    }
}

void BoundedImageCache::clear() {
    entries_.clear();
    bytes_ = 0;
}

}  // namespace kavru::media
