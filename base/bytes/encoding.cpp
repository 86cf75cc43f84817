/*
 * Turns bytes into base64 or hex text and back. The four base64 functions differ just in the
 * libsodium variants they hand to encode() and decode(), while hex is done by hand. The decoders
 * give nullopt for bad input; an empty text is valid and decodes to an empty buffer.
 */
#include "base/bytes/encoding.h"

#include <sodium.h>

namespace kavru {
namespace {

std::string encode(std::span<const uint8_t> bytes, int variant) {
    // The size libsodium reports includes the NUL: for one byte in the padded variant it is 5, and
    // 4 characters remain after the resize.
    const std::size_t capacity = sodium_base64_encoded_len(bytes.size(), variant);
    std::string out(capacity, '\0');
    sodium_bin2base64(out.data(), capacity, bytes.data(), bytes.size(), variant);
    out.resize(capacity - 1);  // the terminating NUL
    return out;
}

std::optional<Bytes> decode(std::string_view text, int paddedVariant, int bareVariant) {
    const bool padded = !text.empty() && text.back() == '=';
    if (padded && text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Room for the longest result: 7 unpadded characters hold 5 bytes, and 7 / 4 * 3 + 3 gives 6.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                                     padded ? paddedVariant : bareVariant);
    // Given an end pointer, libsodium reports success even when it stops at a foreign character,
    // so reaching the end of the text is checked here.
    if (rc != 0 || end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string toBase64(std::span<const uint8_t> bytes) {
    return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string toBase64Url(std::span<const uint8_t> bytes) {
    return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<Bytes> fromBase64(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::optional<Bytes> fromBase64Url(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string toHex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "a7" gives 10 << 4 | 7, which is 167.
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace kavru
