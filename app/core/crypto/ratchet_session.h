#pragma once

// One pairwise double-ratchet session with one peer device. No storage here:
// the session store loads a session, works on a copy and writes the copy back
// only when the whole operation succeeded.

#include "base/bytes/bytes.h"
#include "core/crypto/primitives.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavru::crypto {

inline constexpr uint32_t kRatchetMaxSkip = 2000;
inline constexpr std::size_t kRatchetMaxKeptKeys = 2000;
inline constexpr std::size_t kRatchetHeaderLength = 41;

// Draws n fresh random bytes (the system source unless a test injects one).
using SecretSource = std::function<SecureBytes(std::size_t)>;
SecretSource systemSecretSource();

struct KeptKey {
    Bytes ratchetKey;  // encoded peer ratchet key of the chain (33 bytes)
    uint32_t number = 0;
    SecureBytes messageKey;  // 32 bytes
};
// Kept keys are shared, never changed: a copy of a session holds the same
// entries, so the store can tell added and removed ones apart by identity.
using KeptKeyRef = std::shared_ptr<const KeptKey>;

struct RatchetHeader {
    std::size_t end = 0;  // offset of the GCM part
    Bytes ratchetKey;     // encoded X25519 (33 bytes)
    uint32_t previousChainLength = 0;
    uint32_t number = 0;

    // Parses and checks the header at offset a of a message.
    static RatchetHeader read(ByteView message, std::size_t a);
};

struct RatchetSession {
    std::string peerUserId;
    uint32_t peerDeviceId = 0;
    Bytes baseKey;
    Bytes associatedData;
    SecureBytes rootKey;
    SecureBytes ownRatchetPrivateKey;
    Bytes ownRatchetPublicKey;
    std::optional<Bytes> peerRatchetKey;
    std::optional<SecureBytes> sendingChainKey;
    uint32_t sendingNumber = 0;
    std::optional<SecureBytes> receivingChainKey;
    uint32_t receivingNumber = 0;
    uint32_t previousChainLength = 0;
    std::optional<Bytes> firstMessagePrefix;
    std::vector<KeptKeyRef> keptKeys;
    bool stored = false;

    static RatchetSession startSending(ByteView associatedData, ByteView baseKey, ByteView firstMessagePrefix,
                                       uint32_t peerDeviceId, const std::string& peerUserId, ByteView peerWeeklyPrekey,
                                       SecureBytes ownRatchetPrivateKey, ByteView sharedSecret);
    static RatchetSession startReceiving(ByteView associatedData, ByteView baseKey, uint32_t peerDeviceId,
                                         const std::string& peerUserId, ByteView sharedSecret,
                                         ByteView weeklyPrekeyPrivateKey);

    RatchetSession copy() const;

    // Seals one message (type 10 while the prefix is held, else 11).
    Bytes seal(ByteView plaintext);
    // Opens one message whose header was read at its offset.
    Bytes open(ByteView message, const RatchetHeader& header, const SecretSource& random = systemSecretSource());
};

namespace ratchet_detail {
// The key schedule, exposed for the vector tests.
void rootStep(ByteView rootKey, ByteView agreement, SecureBytes& newRoot, SecureBytes& chain);
void chainStep(ByteView chainKey, SecureBytes& messageKey, SecureBytes& nextChainKey);
}  // namespace ratchet_detail

}  // namespace kavru::crypto
