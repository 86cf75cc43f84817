// Shape checks of published keys. The service cannot verify the signatures
// (the signed messages belong to the devices), but it refuses anything that
// is not an encoded key of the right kind and size.
#pragma once

#include "common.h"

namespace kavru::devservice {

enum class KeyKind : uint8_t { X25519 = 1, Ed25519 = 2, MlKem768 = 16 };

// The standard base64 text of an encoded key (type byte + raw key).
std::string checkEncodedKey(const Json& obj, const char* field, KeyKind kind);
// A 64-byte signature in standard base64.
std::string checkSignature(const Json& obj, const char* field);

struct PublishedPrekey {
    int64_t id = 0;
    std::string publicKey;
    std::optional<std::string> signature;
};
// A prekey object {"id", "public_key", "signature"}; a signature is required
// for every kind but the classic one-time prekey.
PublishedPrekey checkPrekey(const Json& value, const std::string& field, KeyKind kind, bool signatureRequired);

// A sender-key ciphertext (type 12) names its scope (group or secret
// channel), its sender and the sending device in its header: true when they
// are the given ones.
bool senderKeyHeaderNames(const std::vector<uint8_t>& bytes, std::string_view scopeId, std::string_view userId,
                          int64_t deviceId);

// The "slice" of a sender-key frame: the members whose lower-case id lies in
// (after, through], each bound open when absent.
struct FrameSlice {
    std::optional<std::string> after;
    std::optional<std::string> through;
    bool covers(const std::string& userId) const;
};
FrameSlice readFrameSlice(const Json& payload);

}  // namespace kavru::devservice
