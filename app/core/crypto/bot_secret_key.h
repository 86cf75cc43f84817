#pragma once

// The secret key a bot's own program uses to connect to the service. It is
// made here, shown once in its text form, and never sent: the service gets
// only the verifier.

#include "base/bytes/bytes.h"
#include "core/crypto/primitives.h"

#include <string>
#include <string_view>

namespace kavru::crypto {

class BotSecretKey {
public:
    // A new key from the system random source.
    static BotSecretKey generate();
    // A key from 32 bytes drawn the same way.
    explicit BotSecretKey(SecureBytes key);

    // "<tag>:<bot user id trimmed, lower case>:<key, URL-safe base64, no '='>".
    std::string textFor(std::string_view botUserId) const;
    // SHA-256 of HKDF-SHA256(key, salt, info) (32 bytes).
    Bytes verifier() const;
    // Standard base64 with padding (44 characters).
    std::string verifierBase64() const;

    const SecureBytes& key() const noexcept { return key_; }

private:
    SecureBytes key_;
};

}  // namespace kavru::crypto
