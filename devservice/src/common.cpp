/*
 * Builds API errors, reads typed fields out of JSON bodies, and wraps libsodium for randomness,
 * hashing, passwords and base64, beside small UUID, time and version helpers. The required readers
 * go through requireMember, which treats null like a missing field and throws; the optional ones
 * return nullopt for both but still throw on a wrong type. Such errors carry a status, a code and
 * details, which errorBody turns into the reply body. The functions share no changing state.
 * sodium_init must have run beforehand, as nothing here calls it.
 */
#include "common.h"

#include <QDateTime>

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kavru::devservice {

// The text appears twice: for "name" and "is required" the message reads "name: is required", and
// details.fields maps "name" to "is required" so a client can tie it to its input.
ApiError validationError(const std::string& field, const std::string& message) {
    Json fields = Json::object();
    fields[field] = message;
    return ApiError(400, "VALIDATION_FAILED", field + ": " + message, Json{{"fields", fields}});
}

ApiError notFound(const std::string& message) {
    return ApiError(404, "NOT_FOUND", message);
}

ApiError forbidden(const std::string& message) {
    return ApiError(403, "FORBIDDEN", message);
}

// The wait is kept in the details, which reach the reply body, and as a plain member for code that
// handles the error without parsing JSON.
ApiError waitError(int status, const std::string& code, const std::string& message, int64_t retryAfterSeconds) {
    ApiError e(status, code, message, Json{{"retry_after_seconds", retryAfterSeconds}});
    e.retryAfterSeconds = retryAfterSeconds;
    return e;
}

Json errorBody(const ApiError& e) {
    Json body = Json::object();
    body["message"] = e.what();
    body["code"] = e.code;
    // Details of another type, null included, become an empty object, so a client can look up keys
    // without a type check.
    body["details"] = e.details.is_object() ? e.details : Json::object();
    return body;
}

// Returns a reference into obj, so obj must outlive its use. On a value that is not an object,
// find reports no match, and the field counts as missing.
const Json& requireMember(const Json& obj, const char* field) {
    auto it = obj.find(field);
    if (it == obj.end() || it->is_null()) throw validationError(field, "is required");
    return *it;
}

std::string reqString(const Json& obj, const char* field, size_t maxLen) {
    const Json& v = requireMember(obj, field);
    if (!v.is_string()) throw validationError(field, "must be a string");
    const auto& s = v.get_ref<const std::string&>();
    // The limit counts bytes, not characters, so an accented letter in UTF-8 uses two. An empty
    // string passes.
    if (s.size() > maxLen) throw validationError(field, "is too long");
    return s;
}

std::optional<std::string> optString(const Json& obj, const char* field, size_t maxLen) {
    auto it = obj.find(field);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw validationError(field, "must be a string");
    const auto& s = it->get_ref<const std::string&>();
    if (s.size() > maxLen) throw validationError(field, "is too long");
    return s;
}

static int64_t checkedInt(const Json& v, const char* field, int64_t min, int64_t max) {
    int64_t value = 0;
    // The unsigned case must come first because is_number_integer is true for unsigned values too.
    // Without the range test, 18446744073709551615 would turn into -1 and could pass a range that
    // allows negatives. A float such as 1.0 is refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) throw validationError(field, "is out of range");
        value = static_cast<int64_t>(u);
    } else if (v.is_number_integer()) {
        value = v.get<int64_t>();
    } else {
        throw validationError(field, "must be an integer");
    }
    if (value < min || value > max) throw validationError(field, "is out of range");
    return value;
}

int64_t reqInt(const Json& obj, const char* field, int64_t min, int64_t max) {
    return checkedInt(requireMember(obj, field), field, min, max);
}

std::optional<int64_t> optInt(const Json& obj, const char* field, int64_t min, int64_t max) {
    auto it = obj.find(field);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    return checkedInt(*it, field, min, max);
}

std::optional<bool> optBool(const Json& obj, const char* field) {
    auto it = obj.find(field);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    // Numbers and strings are not converted, so 0 or "true" is an error.
    if (!it->is_boolean()) throw validationError(field, "must be a boolean");
    return it->get<bool>();
}

const Json& reqArray(const Json& obj, const char* field, size_t maxItems) {
    const Json& v = requireMember(obj, field);
    if (!v.is_array()) throw validationError(field, "must be a list");
    if (v.size() > maxItems) throw validationError(field, "has too many entries");
    return v;
}

// Reads one entry of a recipients list and throws at the first bad field.
SealedRecipient readSealedRecipient(const Json& entry, size_t maxChars) {
    if (!entry.is_object()) throw validationError("recipients", "must hold recipient objects");
    SealedRecipient r;
    r.userId = lower(reqString(entry, "user_id", 64));
    // The upper bound is the largest unsigned 32-bit value, and zero is refused.
    r.deviceId = reqInt(entry, "device_id", 1, 4294967295LL);
    r.ciphertext = reqString(entry, "ciphertext", maxChars);
    // Decoded just to prove it is valid; the text form is what the result keeps.
    if (!fromBase64(r.ciphertext)) throw validationError("ciphertext", "must be standard base64");
    r.msgType = reqInt(entry, "msg_type", 0, 255);
    return r;
}

std::string newUuid() {
    uint8_t b[16];
    randombytes_buf(b, sizeof b);
    // Sets the version digit to 4 and, on the next line, the top bits of byte 8 to the standard
    // variant, leaving the other bits random. For example 0xa7 becomes 0x47 here, and 0xff becomes
    // 0xbf there.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 15]);
    }
    return out;
}

// Tests the form alone: any version and either letter case pass, so callers that compare ids lower
// them afterwards.
bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string reqUuid(const Json& obj, const char* field) {
    // The limit is wider than the 36 characters needed, so a slightly long id is reported as not a
    // UUID instead of too long.
    const std::string s = reqString(obj, field, 64);
    if (!isUuid(s)) throw validationError(field, "must be a UUID");
    return lower(s);
}

// Expects text that isUuid has accepted, since other characters are not detected. hi holds the
// first digit of a pair, or -1 when none is waiting: "3f" gives 3 * 16 + 15 = 63.
std::vector<uint8_t> uuidBytes(std::string_view uuid) {
    std::vector<uint8_t> out;
    out.reserve(16);
    int hi = -1;
    for (char c : uuid) {
        if (c == '-') continue;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

std::string randomToken(const char* prefix) {
    uint8_t b[32];
    randombytes_buf(b, sizeof b);
    // The length includes the terminating zero: 32 bytes make 43 characters without padding.
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, b, sizeof b, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Clears the raw bytes from the stack; a plain memset before return might be optimized away.
    sodium_memzero(b, sizeof b);
    return std::string(prefix) + out;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string sixDigitCode() {
    // Draws evenly from 0 to 999999, where a plain modulo would favour some codes slightly.
    // Leading zeros are kept, so 42 becomes "000042".
    const uint32_t n = randombytes_uniform(1000000);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", n);
    return buf;
}

// Argon2id at a cost that suits a development machine: a real login costs
// milliseconds, and a test that makes a hundred accounts still runs fast.
static constexpr unsigned long long kPwOps = 2;
static constexpr size_t kPwMem = 8u * 1024u * 1024u;

// The result text carries its own salt and cost settings. Changing the constants therefore affects
// new hashes, while stored ones still verify.
std::string hashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kPwOps, kPwMem) != 0)
        throw ApiError(500, "INTERNAL", "password hashing failed");
    return out;
}

bool verifyPassword(const std::string& stored, const std::string& password) {
    // An empty stored hash matches no password, not even an empty one.
    if (stored.empty()) return false;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // sodium_memcmp takes a single length, so sizes must agree first. Its time then does not
    // depend on where the contents differ.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::vector<uint8_t>> fromBase64(std::string_view text) {
    // Rounded up so that a short last group fits: 8 characters reserve 9 bytes though at most 6
    // come out.
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Given an end pointer, libsodium stops at a foreign character and still reports success, so
    // "QUJD!!" would pass as "QUJD" without this test. Empty text yields an empty vector, not
    // nullopt.
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(len);
    return out;
}

std::string toBase64(const std::vector<uint8_t>& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The buffer had room for the terminating zero, which must not become part of the string: 3
    // bytes need 5 places but give 4 characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string isoTime(int64_t ms) {
    // UTC with milliseconds, so 0 gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Compares part by part as numbers and returns -1, 0 or 1, so 1.10 is newer than 1.9, which a text
// comparison would reverse.
int compareVersions(std::string_view a, std::string_view b) {
    auto parts = [](std::string_view v) {
        std::vector<int64_t> out;
        size_t start = 0;
        // The test includes the end position, so empty text or a trailing dot still adds a zero
        // part. After the last part start is one past the size and the loop ends.
        while (start <= v.size()) {
            size_t dot = v.find('.', start);
            if (dot == std::string_view::npos) dot = v.size();
            int64_t n = 0;
            // Parsing stops at the first character that is no digit, so "3-beta" counts as 3. A
            // part without leading digits, or too large for the type, stays 0.
            std::from_chars(v.data() + start, v.data() + dot, n);
            out.push_back(n);
            start = dot + 1;
        }
        return out;
    };
    auto pa = parts(a), pb = parts(b);
    const size_t n = std::max(pa.size(), pb.size());
    // Missing parts count as zero, which makes 1.2 equal to 1.2.0.
    pa.resize(n, 0);
    pb.resize(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (pa[i] < pb[i]) return -1;
        if (pa[i] > pb[i]) return 1;
    }
    return 0;
}

}  // namespace kavru::devservice
