#pragma once

// The fixed-layout ciphertext prefixes that start sessions: the first message
// (wire type 10) and the bot seal (wire type 13). Integers are big-endian.

#include "base/bytes/bytes.h"
#include "core/crypto/key_bundle.h"

#include <optional>

namespace kavru::crypto {

inline constexpr std::size_t kFirstMessagePrefixLength = 1266;
inline constexpr std::size_t kFirstMessageMinLength = 1324;
inline constexpr std::size_t kBotSealLength = 1328;

struct FirstMessage {
    IdentityKey identity;
    Bytes ephemeralKey;  // encoded X25519
    uint32_t weeklyPrekeyId = 0;
    std::optional<uint32_t> oneTimePrekeyId;
    bool pqOneTime = false;  // the post-quantum prekey was a one-time prekey
    uint32_t pqPrekeyId = 0;
    Bytes kemCiphertext;  // 1088 bytes

    static FirstMessage read(ByteView bytes);
    Bytes prefix() const;
};

struct BotSeal {
    IdentityKey identity;
    Bytes ephemeralKey;
    uint32_t weeklyPrekeyId = 0;
    uint32_t pqWeeklyPrekeyId = 0;
    Bytes kemCiphertext;  // 1088 bytes
    Bytes sealed;         // 68 bytes: GCM of the 52-byte plaintext and its tag

    static BotSeal read(ByteView bytes);
    Bytes bytes() const;
};

}  // namespace kavru::crypto
