#pragma once

// Image work of attachments and avatars: decoding to RGBA with the
// picture's orientation applied, thumbnail sizes and JPEG ladders, the
// downsampling for blurhash, and decode bounds for pictures on screen.
// Decoding reads the size from the header first: a picture above 200
// megapixels is refused undecoded, and where only a small raster is needed
// (thumbnails, the blurhash) the picture is decoded already scaled.
//
// The image codecs refuse by default any picture whose pixels take more
// than 128 MB (a 33.5-megapixel photo), before the program's own caps are
// asked; the limit the codecs apply is raised to what those caps allow
// when the application starts (`allowDecodingWithinOwnCaps`).

#include "base/bytes/bytes.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <optional>
#include <span>

namespace kavru::media {

inline constexpr int kThumbnailMaxSide = 512;
inline constexpr int64_t kThumbnailTargetBytes = 40960;
inline constexpr int64_t kThumbnailLimitBytes = 131072;
inline constexpr int64_t kMaxDecodePixels = 200000000;
inline constexpr int kBoundedImageMaxSide = 4096;
inline constexpr int kBlurHashMaxSide = 64;

// A decoded picture: RGBA, 8 bits a channel, rows from the top, no padding.
struct ImageRaster {
    Bytes rgba;
    int width = 0;
    int height = 0;
};

// The codecs' allocation limit in MiB that lets a picture of 200
// megapixels (4 bytes a pixel) decode; raised to it when the application
// object is made, and by this call (on the main thread, before any decoding
// on workers).
inline constexpr int kDecodeAllocationLimitMiB = static_cast<int>((kMaxDecodePixels * 4 + (1 << 20) - 1) >> 20) + 1;
void allowDecodingWithinOwnCaps();

// What a description needs of a picture: its size as shown, and a raster
// at most 64 pixels on its longer side (decoded already scaled) for the
// blurhash.
struct ImagePreview {
    int width = 0;
    int height = 0;
    ImageRaster small;
};

// The size a thumbnail of a w × h picture has (longer side at most 512).
QSize thumbnailTargetSize(int width, int height);

// The picture at its natural size as shown (orientation applied), or none.
std::optional<ImageRaster> rasterizeImage(std::span<const uint8_t> bytes);
// The size as shown and the blurhash raster, or none.
std::optional<ImagePreview> previewOfImage(std::span<const uint8_t> bytes);
// The natural size as shown, from the header only, or none.
std::optional<QSize> imageSizeOf(std::span<const uint8_t> bytes);
// The thumbnail JPEG of a picture file, decoded already scaled, or none.
std::optional<Bytes> thumbnailOfImage(std::span<const uint8_t> bytes);
// JPEG at 80, 65, 50, 35 until at most 40,960 bytes; else the quality-35
// JPEG when at most 131,072 bytes; else none.
std::optional<Bytes> encodeThumbnailJpeg(int height, std::span<const uint8_t> rgba, int width);

// Nearest-neighbour downsampling to at most 64 on the longer side.
ImageRaster downsampleForBlurHash(const ImageRaster& raster);

// The decode bounds of a picture shown in a box of logical pixels.
QSize boundsForBox(double width, double height, double devicePixelRatio);
// The size to decode a picture of natural size at within the bounds.
QSize boundedDecodeSize(QSize natural, QSize bounds);

// The same work on a worker thread, for the event loop.
QCoro::Task<std::optional<ImageRaster>> rasterizeWithEngine(Bytes bytes);
QCoro::Task<std::optional<Bytes>> thumbnailWithEngine(Bytes bytes);
QCoro::Task<std::optional<ImagePreview>> previewWithEngine(Bytes bytes);

}  // namespace kavru::media
