#pragma once

// The cryptographic building blocks every other part of the encryption layer
// uses. libsodium does random bytes, SHA-256, HMAC-SHA256, Ed25519 and X25519;
// OpenSSL 3 does AES-256-GCM and HKDF-SHA256 (libsodium 1.0.18, the Debian 12
// release, has no HKDF); PQClean does ML-KEM-768. Every key, signature or
// ciphertext that comes from outside is checked here, before the arithmetic,
// and refused with StrictCheckRefused.

#include "base/bytes/bytes.h"
#include "core/crypto/errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavru::crypto {

using ByteView = std::span<const uint8_t>;

inline ByteView viewOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Public key kinds that travel, each encoded as its type byte + raw key.
enum class KeyKind { x25519, ed25519, mlkem768 };

uint8_t typeByteOf(KeyKind kind) noexcept;
std::size_t rawLengthOf(KeyKind kind) noexcept;
const char* nameOf(KeyKind kind) noexcept;

inline constexpr std::size_t kX25519EncodedLength = 33;
inline constexpr std::size_t kEd25519EncodedLength = 33;
inline constexpr std::size_t kMlKemEncodedLength = 1185;
inline constexpr std::size_t kMlKemPublicLength = 1184;
inline constexpr std::size_t kMlKemCiphertextLength = 1088;
inline constexpr std::size_t kMlKemSeedLength = 64;

// --- random, hashing, derivation -------------------------------------------

Bytes sodiumRandomBytes(std::size_t n);
SecureBytes randomSecret(std::size_t n);
Bytes sodiumSha256(ByteView data);
Bytes sodiumHmacSha256(ByteView key, ByteView data);
// HMAC-SHA256 into a caller's 32-byte buffer (no allocation).
void hmacSha256Into(ByteView key, ByteView data, std::span<uint8_t, 32> out);

// The salt of the derivations that take none: 32 zero bytes.
inline constexpr uint8_t kZeroSalt[32] = {};

// HKDF-SHA256 (RFC 5869). length 1..8160, info ASCII, salt always given.
SecureBytes hkdfSha256(ByteView ikm, ByteView info, std::size_t length, ByteView salt);
inline SecureBytes hkdfSha256(ByteView ikm, std::string_view info, std::size_t length, ByteView salt) {
    return hkdfSha256(ikm, viewOf(info), length, salt);
}
// The same into a caller's buffer (its size is the length).
void hkdfSha256Into(ByteView ikm, ByteView info, ByteView salt, std::span<uint8_t> out);

// --- signatures --------------------------------------------------------------

Bytes ed25519PublicKey(ByteView seed);
Bytes ed25519Sign(ByteView seed, ByteView message);
void ed25519CheckPublicKey(ByteView publicKey);
void ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

// --- key agreement -------------------------------------------------------------

Bytes x25519PublicKey(ByteView privateKey);
void x25519CheckPublicKey(ByteView publicKey);
SecureBytes x25519(ByteView privateKey, ByteView publicKey);

// --- post-quantum key encapsulation ---------------------------------------------

struct Encapsulation {
    Bytes ciphertext;          // 1088 bytes
    SecureBytes sharedSecret;  // 32 bytes
};

Bytes mlkem768EncapsulationKey(ByteView seed);
void mlkem768CheckEncapsulationKey(ByteView key);
Encapsulation mlkem768Encapsulate(ByteView encapsulationKey, ByteView randomness);
SecureBytes mlkem768Decapsulate(ByteView seed, ByteView ciphertext);

// --- authenticated encryption ------------------------------------------------------

Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData);
Bytes aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData);

// --- encoded keys ------------------------------------------------------------------

Bytes encodeKey(KeyKind kind, ByteView raw);
Bytes decodeKey(KeyKind kind, ByteView encoded);

// --- helpers -------------------------------------------------------------------------

// Same length and same bytes; the comparison time does not depend on where
// the first difference lies.
bool sameBytes(ByteView a, ByteView b) noexcept;
// The 16 bytes of a UUID text (hyphens optional, either case).
Bytes uuidBytes(std::string_view uuid);
void appendUuidBytes(Bytes& out, std::string_view uuid);
void appendU32(Bytes& out, uint32_t value);
uint32_t readU32(ByteView bytes, std::size_t offset) noexcept;
void append(Bytes& out, ByteView bytes);

struct CryptoUtils {
    // 32 bytes of HKDF-SHA256 with key as input key material; no checks.
    static SecureBytes hkdfSha256(ByteView info, ByteView key, ByteView salt);
};

namespace detail {
// ML-KEM with an already expanded decapsulation key; used by the vector tests.
SecureBytes mlkem768DecapsulateExpanded(ByteView decapsulationKey, ByteView ciphertext);
Bytes mlkem768ExpandedDecapsulationKey(ByteView seed);
// Ed25519 point decoding of RFC 8032 §5.1.3 and the small-order test.
bool edwardsDecodes(ByteView encoded);
bool edwardsSmallOrder(ByteView encoded);
// AES-256-GCM into a caller's buffer of plaintext + 16 bytes; the 12-byte
// nonce and 32-byte key are the caller's to check.
void aes256GcmSealInto(const uint8_t* key, const uint8_t* nonce, ByteView plaintext, ByteView associatedData,
                       uint8_t* out);
// Opens into out (sealed.size() - 16 bytes); false when authentication fails.
bool aes256GcmOpenInto(const uint8_t* key, const uint8_t* nonce, ByteView sealed, ByteView associatedData,
                       uint8_t* out);
// HKDF-SHA256 without the length and ASCII rules (CryptoUtils and vectors).
void hkdfSha256Unchecked(ByteView ikm, ByteView info, ByteView salt, std::span<uint8_t> out);
}  // namespace detail

}  // namespace kavru::crypto
