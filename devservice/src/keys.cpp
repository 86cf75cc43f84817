/*
 * Checks the shape of key material in client JSON and reads the addressing parts of sender-key
 * frames. checkPrekey builds on the key and signature checks and gathers their errors under one
 * field name, while senderKeyHeaderNames and FrameSlice compare ids. The checks return the base64
 * text as it was given, not the decoded bytes, and nothing here keeps state.
 */
#include "keys.h"

#include <algorithm>

namespace kavru::devservice {

namespace {

size_t rawLength(KeyKind kind) {
    switch (kind) {
    case KeyKind::X25519:
        return 32;
    case KeyKind::Ed25519:
        return 32;
    case KeyKind::MlKem768:
        return 1184;
    }
    return 0;
}

std::string checkKeyText(const std::string& text, const std::string& field, KeyKind kind) {
    auto bytes = fromBase64(text);
    if (!bytes) throw validationError(field, "must be standard base64");
    // The encoded form is one type byte plus the raw key: 33 bytes starting with 1 for X25519,
    // 1185 bytes starting with 16 for MlKem768. The size test comes first, so byte 0 is read only
    // when it exists.
    if (bytes->size() != rawLength(kind) + 1 || (*bytes)[0] != static_cast<uint8_t>(kind))
        throw validationError(field, "is not an encoded key of the expected kind");
    return text;
}

}  // namespace

std::string checkEncodedKey(const Json& obj, const char* field, KeyKind kind) {
    return checkKeyText(reqString(obj, field, 4096), field, kind);
}

std::string checkSignature(const Json& obj, const char* field) {
    const std::string text = reqString(obj, field, 256);
    auto bytes = fromBase64(text);
    if (!bytes || bytes->size() != 64) throw validationError(field, "must be a 64-byte signature in base64");
    return text;
}

PublishedPrekey checkPrekey(const Json& value, const std::string& field, KeyKind kind, bool signatureRequired) {
    if (!value.is_object()) throw validationError(field, "must be a prekey object");
    PublishedPrekey out;
    try {
        out.id = reqInt(value, "id", 1, 4294967295LL);
        out.publicKey = checkKeyText(reqString(value, "public_key", 4096), "public_key", kind);
        if (signatureRequired || (value.contains("signature") && !value["signature"].is_null())) {
            // An optional signature on an X25519 prekey is neither checked nor kept; the result
            // then has no signature.
            if (signatureRequired || kind != KeyKind::X25519) out.signature = checkSignature(value, "signature");
        }
    } catch (const ApiError& e) {
        // Name the field of the whole object so the answer says which prekey failed.
        throw validationError(field, e.what());
    }
    return out;
}

bool senderKeyHeaderNames(const std::vector<uint8_t>& b, std::string_view scopeId, std::string_view userId,
                          int64_t deviceId) {
    const auto scope = uuidBytes(scopeId);
    const auto sender = uuidBytes(userId);
    // Bytes 2 to 17 hold the scope, 18 to 33 the sender and 34 to 37 the device. The size test
    // must stay first, since it keeps these reads in range.
    if (b.size() < 139 || b[0] != 12 || b[1] != 1 || !std::equal(scope.begin(), scope.end(), b.begin() + 2) ||
        !std::equal(sender.begin(), sender.end(), b.begin() + 18))
        return false;
    // The device id is big-endian: bytes 0, 0, 1, 2 give 258.
    const uint32_t device =
        (uint32_t(b[34]) << 24) | (uint32_t(b[35]) << 16) | (uint32_t(b[36]) << 8) | uint32_t(b[37]);
    return device == static_cast<uint32_t>(deviceId);
}

bool FrameSlice::covers(const std::string& userId) const {
    const std::string key = lower(userId);
    // The lower bound is exclusive and the upper inclusive, so slices that share a bound neither
    // overlap nor leave a gap: (a, m] takes "m" and (m, z] does not.
    return (!after || key > *after) && (!through || key <= *through);
}

FrameSlice readFrameSlice(const Json& payload) {
    FrameSlice slice;
    // A missing or null slice leaves both bounds open, which covers every member.
    if (auto s = payload.find("slice"); s != payload.end() && !s->is_null()) {
        if (!s->is_object()) throw validationError("slice", "must be an object");
        if (auto v = optString(*s, "after", 64)) slice.after = lower(*v);
        if (auto v = optString(*s, "through", 64)) slice.through = lower(*v);
    }
    return slice;
}

}  // namespace kavru::devservice
