#pragma once

// Decoding a picked picture for editing without trusting its size: a file
// over 64 MiB or a picture over 100 megapixels is refused before any pixel
// is decoded; the picture is decoded already shrunk so its longer side is at
// most 4096 pixels, with its orientation (EXIF) applied. The work runs on a
// worker thread so the event loop never waits for it.

#include "base/bytes/bytes.h"
#include "core/media/images.h"

#include <QCoroTask>
#include <QSize>

#include <optional>
#include <span>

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

}  // namespace kavru::media
