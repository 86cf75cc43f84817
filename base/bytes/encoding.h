#pragma once

#include "base/bytes/bytes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavru {

// Standard base64 (RFC 4648 §4) with padding.
std::string toBase64(std::span<const uint8_t> bytes);
// URL-safe base64 (RFC 4648 §5) without padding.
std::string toBase64Url(std::span<const uint8_t> bytes);
// Strict decoders: the whole input must be valid in the one alphabet, with
// or without padding, and without whitespace. Anything else is nullopt.
std::optional<Bytes> fromBase64(std::string_view text);
std::optional<Bytes> fromBase64Url(std::string_view text);

// Lower-case hex; the decoder accepts either case and an even length only.
std::string toHex(std::span<const uint8_t> bytes);
std::optional<Bytes> fromHex(std::string_view text);

}  // namespace kavru
