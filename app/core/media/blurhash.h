#pragma once

// Blurhash placeholders with 4 × 3 components: 28 characters from an RGBA
// raster, and back to a 24 × 24 RGBA picture.

#include "base/bytes/bytes.h"

#include <QString>

#include <optional>
#include <span>
#include <stdexcept>

namespace kavru::media {

inline constexpr int kBlurHashDecodeSide = 24;

class BlurHashArgumentError : public std::invalid_argument {
public:
    BlurHashArgumentError() : std::invalid_argument("blurhash needs width * height * 4 bytes of RGBA") {}
};

// Throws BlurHashArgumentError unless rgba holds exactly width × height × 4
// bytes and both sides are at least 1.
QString encodeBlurHash(std::span<const uint8_t> rgba, int width, int height);

// 2,304 RGBA bytes (24 × 24, alpha 255), or none for a text it cannot read.
std::optional<Bytes> decodeBlurHash(const QString& text);

}  // namespace kavru::media
