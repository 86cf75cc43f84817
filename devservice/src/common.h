// Shared vocabulary of the development service: JSON, refusals, ids,
// tokens and the few byte helpers every resource needs.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavru::devservice {

using Json = nlohmann::ordered_json;

// A refusal: HTTP status plus the error body {"message", "code", "details"}.
// On the socket the same value becomes an "error" frame.
struct ApiError : std::runtime_error {
    ApiError(int status, std::string code, std::string message, Json details = Json::object())
        : std::runtime_error(message), status(status), code(std::move(code)), details(std::move(details)) {}
    int status;
    std::string code;
    Json details;
    // Extra response headers (Retry-After).
    std::optional<int64_t> retryAfterSeconds;
};

ApiError validationError(const std::string& field, const std::string& message);
ApiError notFound(const std::string& message = "not found");
ApiError forbidden(const std::string& message = "forbidden");
ApiError waitError(int status, const std::string& code, const std::string& message, int64_t retryAfterSeconds);

Json errorBody(const ApiError& e);

// Reading request bodies. Each throws VALIDATION_FAILED naming the field.
const Json& requireMember(const Json& obj, const char* field);
std::string reqString(const Json& obj, const char* field, size_t maxLen = 4096);
std::optional<std::string> optString(const Json& obj, const char* field, size_t maxLen = 4096);
int64_t reqInt(const Json& obj, const char* field, int64_t min, int64_t max);
std::optional<int64_t> optInt(const Json& obj, const char* field, int64_t min, int64_t max);
std::optional<bool> optBool(const Json& obj, const char* field);
const Json& reqArray(const Json& obj, const char* field, size_t maxItems);

// One device's sealed bytes in a call or voice frame: {user_id, device_id,
// ciphertext (standard base64, at most `maxChars`), msg_type}.
struct SealedRecipient {
    std::string userId;  // lower case
    int64_t deviceId = 0;
    std::string ciphertext;
    int64_t msgType = 0;
};
SealedRecipient readSealedRecipient(const Json& entry, size_t maxChars);

// Ids.
std::string newUuid();
bool isUuid(std::string_view s);
std::string lower(std::string_view s);
// The canonical (lower-case) form of a UUID, or VALIDATION_FAILED for `field`.
std::string reqUuid(const Json& obj, const char* field);
// 16 bytes of a UUID (hyphens removed), for checking binary headers.
std::vector<uint8_t> uuidBytes(std::string_view uuid);

// Secrets.
std::string randomToken(const char* prefix);  // prefix + base64url(32 random bytes)
std::string sha256Hex(std::string_view data);
std::string sixDigitCode();
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& stored, const std::string& password);
bool constantTimeEqual(std::string_view a, std::string_view b);

// Standard base64, padding required; nullopt on malformed input.
std::optional<std::vector<uint8_t>> fromBase64(std::string_view text);
std::string toBase64(const std::vector<uint8_t>& bytes);

// Time.
std::string isoTime(int64_t ms);
// Compares dotted version numbers ("1.0.9" < "1.0.10"); unparsable parts count as 0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace kavru::devservice
