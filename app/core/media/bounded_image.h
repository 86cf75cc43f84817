#pragma once

// Decoding pictures without trusting their size: a file over 64 MiB or a
// picture over 100 megapixels is refused before any pixel is decoded, and
// the picture is decoded already shrunk, its orientation (EXIF) applied.
// A picked picture for editing is decoded with its longer side at most
// 4096 pixels; a stored picture for the screen at most at the size of the
// box it is shown in, in device pixels. The work runs on worker threads so
// the event loop never waits for it.

#include "base/bytes/bytes.h"
#include "core/media/images.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kavru::media {

inline constexpr int64_t kBoundedImageMaxBytes = 64LL * 1024 * 1024;
inline constexpr int64_t kBoundedImageMaxPixels = 100'000'000;

// The size a picture of `natural` size (orientation applied) is decoded at:
// unchanged when its longer side is within 4096, otherwise shrunk keeping
// its proportions (each side at least 1).
QSize boundedImageSize(QSize natural);

// The picture decoded within the bounds above, or none when the bytes are
// too many, the picture too large, or the bytes no picture.
std::optional<ImageRaster> decodeBoundedImage(std::span<const uint8_t> bytes);

// `decodeBoundedImage` on a worker thread.
QCoro::Task<std::optional<ImageRaster>> decodeBoundedImageOffLoop(Bytes bytes);

// A stored picture decoded for the screen: no larger than `bounds` device
// pixels (fitted inside them, or just covering them when `cover`; never
// above its natural size), its orientation applied, under the same
// refusals as above (a file over 64 MiB, a picture over 100 megapixels).
// Null when refused, missing or not a picture. Blocking: for worker threads.
QImage decodeBoundedFile(const QString& path, QSize bounds, bool cover);
// The same for a picture's bytes (an avatar).
QImage decodeBoundedBytes(const QByteArray& bytes, QSize bounds, bool cover);

// The size a picture of natural size (as shown) is decoded at to cover
// `bounds`: the smallest size keeping its proportions that covers them,
// never above the natural size (each side at least 1).
QSize coveringDecodeSize(QSize natural, QSize bounds);

// What a decoded picture is kept under: the file and the bounds (and how
// it fills them).
struct BoundedImageKey {
    QString path;
    QSize bounds;
    bool cover = false;
    bool operator==(const BoundedImageKey&) const = default;
};

// Decoded pictures shared by every view of one file at the same bounds,
// up to 96 MiB of pixels, the least recently used dropped first. Failures
// are never kept, so the next view reads the file again. Event loop only.
class BoundedImageCache {
public:
    static BoundedImageCache& shared();
    explicit BoundedImageCache(int64_t maxBytes = 96LL * 1024 * 1024) : maxBytes_(maxBytes) {}

    std::optional<QImage> find(const BoundedImageKey& key);
    void insert(const BoundedImageKey& key, const QImage& image);
    void clear();
    int64_t bytes() const { return bytes_; }

private:
    struct Entry {
        BoundedImageKey key;
        QImage image;
    };
    std::vector<Entry> entries_;  // most recently used last
    int64_t maxBytes_;
    int64_t bytes_ = 0;
};

// `decodeBoundedFile` on a worker thread.
QCoro::Task<QImage> decodeBoundedFileOffLoop(QString path, QSize bounds, bool cover);

}  // namespace kavru::media
