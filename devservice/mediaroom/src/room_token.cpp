/*
 * Takes a dot-separated token apart and turns its claims into a RoomGrant, refusing with
 * TokenRefused at the first check that fails. The HMAC is computed over the encoded text as
 * received, and neither JSON part is parsed until it matches. The claims are then read through
 * small lambdas that decide what a missing or mistyped claim means. No state is kept between
 * calls; secret and clock come from the caller.
 */
#include "room_token.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstring>
#include <vector>

namespace kavru::mediaroom {

namespace {

constexpr size_t kMaxTokenChars = 8 * 1024;

std::string fromBase64Url(const std::string& text) {
    // The extra byte keeps the buffer non-empty for empty text. With no end pointer passed,
    // libsodium fails on trailing characters it cannot decode, so a padding "=" is refused too.
    std::vector<unsigned char> out(text.size() + 1);
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        throw TokenRefused("the token is not base64url");
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

RoomGrant checkRoomToken(const std::string& token, const std::string& secret, int64_t nowSeconds) {
    if (token.empty()) throw TokenRefused("no token");
    if (token.size() > kMaxTokenChars) throw TokenRefused("the token is too long");
    const size_t first = token.find('.');
    // For "a.b.c" first is 1 and second is 3. Without a first dot the second search is skipped,
    // because npos + 1 would wrap to 0.
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        throw TokenRefused("the token is not three dot-separated parts");

    const std::string signingInput = token.substr(0, second);
    const std::string mac = fromBase64Url(token.substr(second + 1));
    unsigned char expected[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(signingInput.data()),
                                  signingInput.size());
    crypto_auth_hmacsha256_final(&state, expected);
    // The length is compared first because sodium_memcmp reads 32 bytes from both sides; it takes
    // the same time wherever they differ.
    if (mac.size() != sizeof expected || sodium_memcmp(mac.data(), expected, sizeof expected) != 0)
        throw TokenRefused("the token's signature does not match");

    nlohmann::json header;
    nlohmann::json claims;
    try {
        header = nlohmann::json::parse(fromBase64Url(token.substr(0, first)));
        claims = nlohmann::json::parse(fromBase64Url(token.substr(first + 1, second - first - 1)));
    } catch (const nlohmann::json::exception&) {
        throw TokenRefused("the token's parts are not JSON");
    }
    if (!header.is_object() || header.value("alg", std::string()) != "HS256")
        throw TokenRefused("the token is not signed with HS256");
    if (!claims.is_object()) throw TokenRefused("the token's claims are not an object");

    // A missing claim reads as 0, so an absent exp and an exp of 0 are refused alike, while 1.5 or
    // "5" throws.
    auto number = [&](const char* name) -> int64_t {
        auto it = claims.find(name);
        if (it == claims.end()) return 0;
        if (!it->is_number_integer()) throw TokenRefused(std::string("the claim ") + name + " is not a number");
        return it->get<int64_t>();
    };
    auto text = [&](const char* name) -> std::string {
        auto it = claims.find(name);
        if (it == claims.end() || !it->is_string()) return {};
        return it->get<std::string>();
    };
    // Only a JSON true grants a right; 1, "true" or a missing claim gives false.
    auto flag = [&](const char* name) {
        auto it = claims.find(name);
        return it != claims.end() && it->is_boolean() && it->get<bool>();
    };

    RoomGrant grant;
    grant.expiresAt = number("exp");
    if (grant.expiresAt == 0) throw TokenRefused("the token has no expiry");
    // The expiry second itself is already too late: with exp 1000, 999 passes and 1000 does not.
    // nbf is inclusive, so 1000 passes there.
    if (nowSeconds >= grant.expiresAt) throw TokenRefused("the token has expired");
    if (const int64_t nbf = number("nbf"); nbf != 0 && nowSeconds < nbf)
        throw TokenRefused("the token is not valid yet");
    grant.room = text("room");
    grant.identity = text("identity");
    if (grant.identity.empty()) grant.identity = text("sub");
    if (grant.room.empty() || grant.room.size() > 256) throw TokenRefused("the token names no room");
    if (grant.identity.empty() || grant.identity.size() > 256) throw TokenRefused("the token names no identity");
    grant.canPublish = flag("can_publish");
    grant.canSubscribe = flag("can_subscribe");
    return grant;
}

}  // namespace kavru::mediaroom
