#include "core/crypto/primitives.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand(uint8_t* pk, uint8_t* sk, const uint8_t* coins);
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_enc_derand(uint8_t* ct, uint8_t* ss, const uint8_t* pk, const uint8_t* coins);
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec(uint8_t* ss, const uint8_t* ct, const uint8_t* sk);
void sha3_256(uint8_t* output, const uint8_t* input, size_t inlen);
}

namespace kavru::crypto {
namespace {

constexpr std::size_t kMlKemSecretLength = 2400;

void ensureSodium() {
    static const bool started = sodium_init() >= 0;
    if (!started) {
        throw CryptoStateError("libsodium did not start");
    }
}

[[noreturn]] void lengthError(const char* name, std::size_t n) {
    throw ArgumentError(name, "must be " + std::to_string(n) + " bytes");
}

void requireLength(ByteView value, std::size_t n, const char* name) {
    if (value.size() != n) {
        lengthError(name, n);
    }
}

// Wipes a fixed buffer when the scope ends, on success and failure alike.
template <std::size_t N>
struct WipedArray {
    std::array<uint8_t, N> bytes{};
    ~WipedArray() { sodium_memzero(bytes.data(), N); }
    uint8_t* data() { return bytes.data(); }
};

// --- Edwards25519 arithmetic for the strict checks (OpenSSL BIGNUM) ---------

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

Bn newBn() {
    Bn b(BN_new());
    if (!b) throw std::bad_alloc();
    return b;
}

Bn bnFromHex(const char* hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

struct EdConstants {
    Bn p;       // 2^255 - 19
    Bn d;       // -121665 / 121666 mod p
    Bn sqrtM1;  // 2^((p-1)/4) mod p
    Bn expo;    // (p - 5) / 8
    Bn order;   // L
};

const EdConstants& ed() {
    static const EdConstants c = [] {
        EdConstants k;
        k.p = bnFromHex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
        k.d = bnFromHex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
        k.sqrtM1 = bnFromHex("2b8324804fc1df0b2b4d00993dfbd7a72f431806ad2fe478c4ee1b274a0ea0b0");
        k.expo = bnFromHex("0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd");
        k.order = bnFromHex("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
        return k;
    }();
    return c;
}

Bn bnFromLittleEndian(ByteView bytes) {
    Bn b(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!b) throw std::bad_alloc();
    return b;
}

// RFC 8032 §5.1.3. Returns false when the encoding is refused.
bool decodePoint(ByteView enc, BN_CTX* ctx, BIGNUM* xOut, BIGNUM* yOut) {
    const EdConstants& c = ed();
    std::array<uint8_t, 32> copy{};
    std::memcpy(copy.data(), enc.data(), 32);
    const int sign = copy[31] >> 7;
    copy[31] &= 0x7f;
    Bn y = bnFromLittleEndian(copy);
    if (BN_cmp(y.get(), c.p.get()) >= 0) return false;

    Bn y2 = newBn(), u = newBn(), v = newBn(), t = newBn(), v3 = newBn(), v7 = newBn(), x = newBn();
    BN_mod_sqr(y2.get(), y.get(), c.p.get(), ctx);
    BN_mod_sub(u.get(), y2.get(), BN_value_one(), c.p.get(), ctx);
    BN_mod_mul(v.get(), c.d.get(), y2.get(), c.p.get(), ctx);
    BN_mod_add(v.get(), v.get(), BN_value_one(), c.p.get(), ctx);
    BN_mod_sqr(t.get(), v.get(), c.p.get(), ctx);
    BN_mod_mul(v3.get(), t.get(), v.get(), c.p.get(), ctx);  // v^3
    BN_mod_sqr(t.get(), v3.get(), c.p.get(), ctx);
    BN_mod_mul(v7.get(), t.get(), v.get(), c.p.get(), ctx);      // v^7
    BN_mod_mul(t.get(), u.get(), v7.get(), c.p.get(), ctx);      // u v^7
    BN_mod_exp(t.get(), t.get(), c.expo.get(), c.p.get(), ctx);  // (u v^7)^((p-5)/8)
    BN_mod_mul(x.get(), u.get(), v3.get(), c.p.get(), ctx);
    BN_mod_mul(x.get(), x.get(), t.get(), c.p.get(), ctx);  // candidate

    Bn vx2 = newBn(), negU = newBn();
    BN_mod_sqr(t.get(), x.get(), c.p.get(), ctx);
    BN_mod_mul(vx2.get(), v.get(), t.get(), c.p.get(), ctx);
    BN_mod_sub(negU.get(), c.p.get(), u.get(), c.p.get(), ctx);
    if (BN_cmp(vx2.get(), u.get()) == 0) {
        // keep x
    } else if (BN_cmp(vx2.get(), negU.get()) == 0) {
        BN_mod_mul(x.get(), x.get(), c.sqrtM1.get(), c.p.get(), ctx);
    } else {
        return false;
    }
    if (BN_is_zero(x.get()) && sign == 1) return false;
    if (BN_is_odd(x.get()) != sign) {
        BN_mod_sub(x.get(), c.p.get(), x.get(), c.p.get(), ctx);
    }
    BN_copy(xOut, x.get());
    BN_copy(yOut, y.get());
    return true;
}

// 8·P == neutral, by three projective doublings.
bool smallOrder(const BIGNUM* px, const BIGNUM* py, BN_CTX* ctx) {
    const BIGNUM* p = ed().p.get();
    Bn X = newBn(), Y = newBn(), Z = newBn();
    BN_copy(X.get(), px);
    BN_copy(Y.get(), py);
    BN_one(Z.get());
    Bn A = newBn(), B = newBn(), C = newBn(), H = newBn(), E = newBn(), G = newBn(), F = newBn(), t = newBn();
    for (int i = 0; i < 3; ++i) {
        BN_mod_sqr(A.get(), X.get(), p, ctx);
        BN_mod_sqr(B.get(), Y.get(), p, ctx);
        BN_mod_sqr(t.get(), Z.get(), p, ctx);
        BN_mod_add(C.get(), t.get(), t.get(), p, ctx);
        BN_mod_add(H.get(), A.get(), B.get(), p, ctx);
        BN_mod_add(t.get(), X.get(), Y.get(), p, ctx);
        BN_mod_sqr(t.get(), t.get(), p, ctx);
        BN_mod_sub(E.get(), H.get(), t.get(), p, ctx);
        BN_mod_sub(G.get(), A.get(), B.get(), p, ctx);
        BN_mod_add(F.get(), C.get(), G.get(), p, ctx);
        BN_mod_mul(X.get(), E.get(), F.get(), p, ctx);
        BN_mod_mul(Y.get(), G.get(), H.get(), p, ctx);
        BN_mod_mul(Z.get(), F.get(), G.get(), p, ctx);
    }
    return BN_is_zero(X.get()) && BN_cmp(Y.get(), Z.get()) == 0;
}

BnCtx newCtx() {
    BnCtx ctx(BN_CTX_new());
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// --- X25519 low-order list ------------------------------------------------------

constexpr std::array<std::array<uint8_t, 32>, 7> kLowOrder = [] {
    constexpr const char* hex[7] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    auto nib = [](char ch) -> uint8_t { return static_cast<uint8_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10); };
    std::array<std::array<uint8_t, 32>, 7> out{};
    for (int k = 0; k < 7; ++k)
        for (int i = 0; i < 32; ++i) out[k][i] = static_cast<uint8_t>(nib(hex[k][2 * i]) << 4 | nib(hex[k][2 * i + 1]));
    return out;
}();

// --- OpenSSL objects fetched once -------------------------------------------------

EVP_CIPHER* aesGcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) throw CryptoStateError("AES-256-GCM is not available");
    return cipher;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

EVP_CIPHER_CTX* threadCipherCtx() {
    thread_local CipherCtx holder;
    if (!holder.ctx) throw std::bad_alloc();
    return holder.ctx;
}

const uint8_t kEmpty[1] = {0};
const uint8_t* nonNull(ByteView v) {
    return v.empty() ? kEmpty : v.data();
}

EVP_MD* sha256Md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) throw CryptoStateError("SHA-256 is not available");
    return md;
}

struct DigestCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestCtx() { EVP_MD_CTX_free(ctx); }
};

EVP_MD_CTX* threadDigestCtx() {
    thread_local DigestCtx holder;
    if (!holder.ctx) throw std::bad_alloc();
    return holder.ctx;
}

// HMAC-SHA256 of the concatenated parts, on this thread's digest context
// with the digest fetched once (the processor's hash instructions, no
// look-up per call).
void hmacSha256Parts(ByteView key, std::initializer_list<ByteView> parts, std::span<uint8_t, 32> out) {
    constexpr std::size_t kBlock = 64;
    EVP_MD_CTX* ctx = threadDigestCtx();
    const EVP_MD* md = sha256Md();
    uint8_t pad[kBlock] = {};
    uint8_t inner[32];
    unsigned int length = 0;
    bool ok = true;
    if (key.size() > kBlock) {
        ok = EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, key.data(), key.size()) == 1 &&
             EVP_DigestFinal_ex(ctx, pad, &length) == 1;
    } else if (!key.empty()) {
        std::memcpy(pad, key.data(), key.size());
    }
    for (uint8_t& b : pad) b ^= 0x36;
    ok = ok && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, pad, kBlock) == 1;
    for (ByteView part : parts) ok = ok && (part.empty() || EVP_DigestUpdate(ctx, part.data(), part.size()) == 1);
    ok = ok && EVP_DigestFinal_ex(ctx, inner, &length) == 1;
    for (uint8_t& b : pad) b ^= 0x36 ^ 0x5c;
    ok = ok && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, pad, kBlock) == 1 &&
         EVP_DigestUpdate(ctx, inner, sizeof inner) == 1 && EVP_DigestFinal_ex(ctx, out.data(), &length) == 1;
    // A fresh start leaves nothing of this key in the context.
    EVP_DigestInit_ex2(ctx, md, nullptr);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(inner, sizeof inner);
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        throw CryptoStateError("HMAC-SHA256 failed");
    }
}

}  // namespace

// --- kinds ------------------------------------------------------------------------

uint8_t typeByteOf(KeyKind kind) noexcept {
    switch (kind) {
    case KeyKind::x25519:
        return 1;
    case KeyKind::ed25519:
        return 2;
    case KeyKind::mlkem768:
        return 16;
    }
    return 0;
}

std::size_t rawLengthOf(KeyKind kind) noexcept {
    switch (kind) {
    case KeyKind::x25519:
        return 32;
    case KeyKind::ed25519:
        return 32;
    case KeyKind::mlkem768:
        return kMlKemPublicLength;
    }
    return 0;
}

const char* nameOf(KeyKind kind) noexcept {
    switch (kind) {
    case KeyKind::x25519:
        return "x25519";
    case KeyKind::ed25519:
        return "ed25519";
    case KeyKind::mlkem768:
        return "mlkem768";
    }
    return "";
}

// --- random, hashing, derivation ---------------------------------------------------

Bytes sodiumRandomBytes(std::size_t n) {
    ensureSodium();
    Bytes out(n);
    if (n) randombytes_buf(out.data(), n);
    return out;
}

SecureBytes randomSecret(std::size_t n) {
    ensureSodium();
    SecureBytes out(n);
    if (n) randombytes_buf(out.data(), n);
    return out;
}

Bytes sodiumSha256(ByteView data) {
    ensureSodium();
    Bytes out(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(out.data(), nonNull(data), data.size());
    return out;
}

void hmacSha256Into(ByteView key, ByteView data, std::span<uint8_t, 32> out) {
    hmacSha256Parts(key, {data}, out);
}

Bytes sodiumHmacSha256(ByteView key, ByteView data) {
    Bytes out(32);
    hmacSha256Into(key, data, std::span<uint8_t, 32>(out.data(), 32));
    return out;
}

void detail::hkdfSha256Unchecked(ByteView ikm, ByteView info, ByteView salt, std::span<uint8_t> out) {
    // Extract and expand over HMAC-SHA256, without the library look-ups a
    // KDF object makes per call (one derivation per message key). An empty
    // salt is the all-zero key: HMAC pads either the same way.
    constexpr std::size_t kHash = 32;
    if (out.size() > 255 * kHash) throw CryptoStateError("HKDF-SHA256 failed (output too long)");
    uint8_t prk[kHash];
    uint8_t block[kHash];
    hmacSha256Parts(salt, {ikm}, std::span<uint8_t, kHash>(prk, kHash));
    std::size_t done = 0;
    try {
        for (uint8_t counter = 1; done < out.size(); ++counter) {
            const ByteView previous = counter > 1 ? ByteView(block, kHash) : ByteView();
            hmacSha256Parts(ByteView(prk, kHash), {previous, info, ByteView(&counter, 1)},
                            std::span<uint8_t, kHash>(block, kHash));
            const std::size_t take = std::min(kHash, out.size() - done);
            std::memcpy(out.data() + done, block, take);
            done += take;
        }
    } catch (...) {
        OPENSSL_cleanse(prk, sizeof prk);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(out.data(), out.size());
        throw;
    }
    OPENSSL_cleanse(prk, sizeof prk);
    OPENSSL_cleanse(block, sizeof block);
}

void hkdfSha256Into(ByteView ikm, ByteView info, ByteView salt, std::span<uint8_t> out) {
    if (out.empty() || out.size() > 8160) {
        throw ArgumentError("length", "must be 1 to 8160 bytes");
    }
    for (uint8_t b : info) {
        if (b > 127) throw ArgumentError("info", "must be ASCII");
    }
    detail::hkdfSha256Unchecked(ikm, info, salt, out);
}

SecureBytes hkdfSha256(ByteView ikm, ByteView info, std::size_t length, ByteView salt) {
    if (length < 1 || length > 8160) {
        throw ArgumentError("length", "must be 1 to 8160 bytes");
    }
    SecureBytes out(length);
    hkdfSha256Into(ikm, info, salt, out.span());
    return out;
}

SecureBytes CryptoUtils::hkdfSha256(ByteView info, ByteView key, ByteView salt) {
    SecureBytes out(32);
    detail::hkdfSha256Unchecked(key, info, salt, out.span());
    return out;
}

// --- signatures ---------------------------------------------------------------------

Bytes ed25519PublicKey(ByteView seed) {
    requireLength(seed, 32, "seed");
    ensureSodium();
    WipedArray<crypto_sign_SECRETKEYBYTES> sk;
    Bytes pk(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    return pk;
}

Bytes ed25519Sign(ByteView seed, ByteView message) {
    requireLength(seed, 32, "seed");
    ensureSodium();
    WipedArray<crypto_sign_SECRETKEYBYTES> sk;
    WipedArray<crypto_sign_PUBLICKEYBYTES> pk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, nonNull(message), message.size(), sk.data());
    return sig;
}

void ed25519CheckPublicKey(ByteView publicKey) {
    if (publicKey.size() != 32) refuse("public-key-length");
    BnCtx ctx = newCtx();
    Bn x = newBn(), y = newBn();
    if (!decodePoint(publicKey, ctx.get(), x.get(), y.get())) refuse("public-key-encoding");
    if (smallOrder(x.get(), y.get(), ctx.get())) refuse("public-key-small-order");
}

void ed25519Verify(ByteView publicKey, ByteView message, ByteView signature) {
    if (publicKey.size() != 32) refuse("public-key-length");
    if (signature.size() != 64) refuse("signature-length");
    Bn s = bnFromLittleEndian(signature.subspan(32, 32));
    if (BN_cmp(s.get(), ed().order.get()) >= 0) refuse("s-out-of-range");
    ed25519CheckPublicKey(publicKey);
    BnCtx ctx = newCtx();
    Bn x = newBn(), y = newBn();
    if (!decodePoint(signature.subspan(0, 32), ctx.get(), x.get(), y.get())) refuse("r-encoding");
    if (smallOrder(x.get(), y.get(), ctx.get())) refuse("r-small-order");
    ensureSodium();
    if (crypto_sign_verify_detached(signature.data(), nonNull(message), message.size(), publicKey.data()) != 0) {
        refuse("verify-equation");
    }
}

// --- key agreement ---------------------------------------------------------------------

Bytes x25519PublicKey(ByteView privateKey) {
    requireLength(privateKey, 32, "privateKey");
    ensureSodium();
    Bytes pk(32);
    crypto_scalarmult_base(pk.data(), privateKey.data());
    return pk;
}

void x25519CheckPublicKey(ByteView publicKey) {
    if (publicKey.size() != 32) refuse("public-key-length");
    std::array<uint8_t, 32> u{};
    std::memcpy(u.data(), publicKey.data(), 32);
    u[31] &= 0x7f;
    for (const auto& bad : kLowOrder) {
        if (u == bad) refuse("low-order-public-key");
    }
}

SecureBytes x25519(ByteView privateKey, ByteView publicKey) {
    requireLength(privateKey, 32, "privateKey");
    x25519CheckPublicKey(publicKey);
    ensureSodium();
    SecureBytes out(32);
    if (crypto_scalarmult(out.data(), privateKey.data(), publicKey.data()) != 0) refuse("zero-output");
    if (sodium_is_zero(out.data(), 32)) refuse("zero-output");
    return out;
}

// --- ML-KEM-768 --------------------------------------------------------------------------

namespace detail {

Bytes mlkem768ExpandedDecapsulationKey(ByteView seed) {
    if (seed.size() != kMlKemSeedLength) refuse("seed-length");
    Bytes pk(kMlKemPublicLength);
    Bytes sk(kMlKemSecretLength);
    const int rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand(pk.data(), sk.data(), seed.data());
    if (rc != 0) {
        secureWipe(sk);
        throw CryptoStateError("ML-KEM-768 key expansion failed (" + std::to_string(rc) + ")");
    }
    return sk;
}

SecureBytes mlkem768DecapsulateExpanded(ByteView decapsulationKey, ByteView ciphertext) {
    if (ciphertext.size() != kMlKemCiphertextLength) refuse("ciphertext-length");
    requireLength(decapsulationKey, kMlKemSecretLength, "decapsulationKey");
    // FIPS 203 input check: the stored hash must be H(ek). Keys expanded from
    // a seed always pass; this form exists only for the published vectors.
    uint8_t h[32];
    sha3_256(h, decapsulationKey.data() + 1152, kMlKemPublicLength);
    if (std::memcmp(h, decapsulationKey.data() + 1152 + kMlKemPublicLength, 32) != 0) refuse("decapsulation-key");
    SecureBytes ss(32);
    const int rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec(ss.data(), ciphertext.data(), decapsulationKey.data());
    if (rc != 0) throw CryptoStateError("ML-KEM-768 decapsulation failed (" + std::to_string(rc) + ")");
    return ss;
}

bool edwardsDecodes(ByteView encoded) {
    if (encoded.size() != 32) return false;
    BnCtx ctx = newCtx();
    Bn x = newBn(), y = newBn();
    return decodePoint(encoded, ctx.get(), x.get(), y.get());
}

bool edwardsSmallOrder(ByteView encoded) {
    BnCtx ctx = newCtx();
    Bn x = newBn(), y = newBn();
    return decodePoint(encoded, ctx.get(), x.get(), y.get()) && smallOrder(x.get(), y.get(), ctx.get());
}

}  // namespace detail

Bytes mlkem768EncapsulationKey(ByteView seed) {
    if (seed.size() != kMlKemSeedLength) refuse("seed-length");
    Bytes pk(kMlKemPublicLength);
    WipedArray<kMlKemSecretLength> sk;
    const int rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand(pk.data(), sk.data(), seed.data());
    if (rc != 0) throw CryptoStateError("ML-KEM-768 key expansion failed (" + std::to_string(rc) + ")");
    return pk;
}

void mlkem768CheckEncapsulationKey(ByteView key) {
    if (key.size() != kMlKemPublicLength) refuse("encapsulation-key-length");
    for (std::size_t i = 0; i < 1152; i += 3) {
        const unsigned b0 = key[i], b1 = key[i + 1], b2 = key[i + 2];
        const unsigned c0 = b0 + 256 * (b1 % 16);
        const unsigned c1 = b1 / 16 + 16 * b2;
        if (c0 >= 3329 || c1 >= 3329) refuse("encapsulation-key-modulus");
    }
}

Encapsulation mlkem768Encapsulate(ByteView encapsulationKey, ByteView randomness) {
    requireLength(randomness, 32, "randomness");
    mlkem768CheckEncapsulationKey(encapsulationKey);
    Encapsulation out{Bytes(kMlKemCiphertextLength), SecureBytes(32)};
    const int rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_enc_derand(out.ciphertext.data(), out.sharedSecret.data(),
                                                                encapsulationKey.data(), randomness.data());
    if (rc != 0) throw CryptoStateError("ML-KEM-768 encapsulation failed (" + std::to_string(rc) + ")");
    return out;
}

SecureBytes mlkem768Decapsulate(ByteView seed, ByteView ciphertext) {
    if (seed.size() != kMlKemSeedLength) refuse("seed-length");
    if (ciphertext.size() != kMlKemCiphertextLength) refuse("ciphertext-length");
    Bytes pk(kMlKemPublicLength);
    WipedArray<kMlKemSecretLength> sk;
    int rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand(pk.data(), sk.data(), seed.data());
    if (rc != 0) throw CryptoStateError("ML-KEM-768 key expansion failed (" + std::to_string(rc) + ")");
    SecureBytes ss(32);
    rc = PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec(ss.data(), ciphertext.data(), sk.data());
    if (rc != 0) throw CryptoStateError("ML-KEM-768 decapsulation failed (" + std::to_string(rc) + ")");
    return ss;
}

// --- AES-256-GCM ---------------------------------------------------------------------------

void detail::aes256GcmSealInto(const uint8_t* key, const uint8_t* nonce, ByteView plaintext, ByteView associatedData,
                               uint8_t* out) {
    EVP_CIPHER_CTX* ctx = threadCipherCtx();
    int len = 0;
    bool ok = EVP_EncryptInit_ex2(ctx, aesGcm(), key, nonce, nullptr) == 1;
    if (ok && !associatedData.empty())
        ok = EVP_EncryptUpdate(ctx, nullptr, &len, associatedData.data(), static_cast<int>(associatedData.size())) == 1;
    if (ok && !plaintext.empty())
        ok = EVP_EncryptUpdate(ctx, out, &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1;
    if (ok) ok = EVP_EncryptFinal_ex(ctx, out + plaintext.size(), &len) == 1;
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + plaintext.size()) == 1;
    EVP_CIPHER_CTX_reset(ctx);
    if (!ok) throw CryptoStateError("AES-256-GCM seal failed");
}

bool detail::aes256GcmOpenInto(const uint8_t* key, const uint8_t* nonce, ByteView sealed, ByteView associatedData,
                               uint8_t* out) {
    if (sealed.size() < 16) return false;
    const std::size_t n = sealed.size() - 16;
    EVP_CIPHER_CTX* ctx = threadCipherCtx();
    int len = 0;
    bool ok = EVP_DecryptInit_ex2(ctx, aesGcm(), key, nonce, nullptr) == 1;
    if (ok && !associatedData.empty())
        ok = EVP_DecryptUpdate(ctx, nullptr, &len, associatedData.data(), static_cast<int>(associatedData.size())) == 1;
    if (ok && n) ok = EVP_DecryptUpdate(ctx, out, &len, sealed.data(), static_cast<int>(n)) == 1;
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(sealed.data() + n)) == 1;
    if (!ok) {
        EVP_CIPHER_CTX_reset(ctx);
        throw CryptoStateError("AES-256-GCM open failed");
    }
    const bool authentic = EVP_DecryptFinal_ex(ctx, out + n, &len) == 1;
    EVP_CIPHER_CTX_reset(ctx);
    if (!authentic) sodium_memzero(out, n);
    return authentic;
}

Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
    requireLength(key, 32, "key");
    requireLength(nonce, 12, "nonce");
    Bytes out(plaintext.size() + 16);
    detail::aes256GcmSealInto(key.data(), nonce.data(), plaintext, associatedData, out.data());
    return out;
}

Bytes aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData) {
    requireLength(key, 32, "key");
    requireLength(nonce, 12, "nonce");
    if (sealed.size() < 16) refuse("aead");
    Bytes out(sealed.size() - 16);
    if (!detail::aes256GcmOpenInto(key.data(), nonce.data(), sealed, associatedData, out.data())) {
        secureWipe(out);
        refuse("aead");
    }
    return out;
}

// --- encoded keys ------------------------------------------------------------------------------

Bytes encodeKey(KeyKind kind, ByteView raw) {
    if (raw.size() != rawLengthOf(kind)) {
        throw ArgumentError(
            "key", std::string("a ") + nameOf(kind) + " key is " + std::to_string(rawLengthOf(kind)) + " bytes");
    }
    Bytes out;
    out.reserve(raw.size() + 1);
    out.push_back(typeByteOf(kind));
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

Bytes decodeKey(KeyKind kind, ByteView encoded) {
    if (encoded.empty()) refuse("length");
    const uint8_t t = encoded[0];
    if (t != 1 && t != 2 && t != 16) refuse("unknown-type");
    if (t != typeByteOf(kind)) refuse("type-mismatch");
    if (encoded.size() != rawLengthOf(kind) + 1) refuse("length");
    return Bytes(encoded.begin() + 1, encoded.end());
}

// --- helpers ---------------------------------------------------------------------------------------

bool sameBytes(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void appendUuidBytes(Bytes& out, std::string_view uuid) {
    char hex[32];
    std::size_t n = 0;
    for (char ch : uuid) {
        if (ch == '-') continue;
        if (n == 32) throw FormatError("not a UUID");
        hex[n++] = ch;
    }
    if (n != 32) throw FormatError("not a UUID");
    auto nib = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 32; i += 2) {
        const int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        if (hi < 0 || lo < 0) throw FormatError("not a UUID");
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
}

Bytes uuidBytes(std::string_view uuid) {
    Bytes out;
    out.reserve(16);
    appendUuidBytes(out, uuid);
    return out;
}

void appendU32(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t readU32(ByteView b, std::size_t o) noexcept {
    return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | uint32_t(b[o + 3]);
}

void append(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace kavru::crypto
