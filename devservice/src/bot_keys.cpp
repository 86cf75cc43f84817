/*
 * Reads a bot's secret text and derives from it values that do not reveal the key. The text is a
 * tag, a UUID and a base64url key joined by colons. parseBotKeyText yields the raw key,
 * botKeyVerifier turns that into base64, and botKeyFingerprint shortens the verifier for display.
 * Changing the salt or info text changes the verifier of every key.
 */
#include "bot_keys.h"

#include "common.h"

#include <sodium.h>

#include <array>

namespace kavru::devservice {

namespace {

constexpr std::string_view kTag = "kavru-bot-v1";
constexpr std::string_view kSalt = "Kavru bot secret";
constexpr std::string_view kInfo = "Kavru bot proof v1";

// Uses the multi-part calls because they accept a key of any length; the salt is 16 bytes, not the
// one-shot function's 32.
std::array<unsigned char, 32> hmac(std::string_view key, const unsigned char* data, size_t size) {
    std::array<unsigned char, 32> out{};
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, data, size);
    crypto_auth_hmacsha256_final(&st, out.data());
    sodium_memzero(&st, sizeof st);
    return out;
}

}  // namespace

std::optional<BotKeyText> parseBotKeyText(std::string_view text) {
    const size_t first = text.find(':');
    // Guards against npos + 1, which wraps to 0 and would restart the search.
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || text.substr(0, first) != kTag) return std::nullopt;
    const std::string id = lower(text.substr(first + 1, second - first - 1));
    const std::string_view encoded = text.substr(second + 1);
    // 32 bytes are 256 bits, which need 43 unpadded base64 characters at 6 bits each.
    if (!isUuid(id) || encoded.size() != 43) return std::nullopt;
    BotKeyText out;
    out.botId = id;
    out.key.resize(32);
    size_t len = 0;
    if (sodium_base642bin(out.key.data(), out.key.size(), encoded.data(), encoded.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        len != 32)
        return std::nullopt;
    return out;
}

std::string botKeyVerifier(const std::vector<unsigned char>& key) {
    // HKDF-SHA256: extract with the salt, expand one block with the label.
    auto prk = hmac(kSalt, key.data(), key.size());
    std::vector<unsigned char> block(kInfo.begin(), kInfo.end());
    // HKDF numbers its blocks from 1, and one block already gives 32 bytes.
    block.push_back(1);
    auto okm =
        hmac(std::string_view(reinterpret_cast<const char*>(prk.data()), prk.size()), block.data(), block.size());
    std::vector<uint8_t> digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), okm.data(), okm.size());
    sodium_memzero(prk.data(), prk.size());
    sodium_memzero(okm.data(), okm.size());
    return toBase64(digest);
}

std::string botKeyFingerprint(std::string_view verifierBase64) {
    const std::string hex = sha256Hex(verifierBase64);
    // Shows the first 16 hex digits in fours, such as "a1b2 c3d4 e5f6 0718".
    return hex.substr(0, 4) + " " + hex.substr(4, 4) + " " + hex.substr(8, 4) + " " + hex.substr(12, 4);
}

}  // namespace kavru::devservice
