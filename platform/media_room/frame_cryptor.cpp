/*
 * Encrypts and decrypts single media frames with AES-256-GCM, leaving a short codec-dependent
 * header readable but authenticated. encrypt takes the key for the current index from the
 * FrameKeyProvider, gets an IV from nextIv and appends the trailer; decrypt reads that trailer
 * back to find the key and IV. Both split the frame with frameClearBytes, so the two sides must
 * agree on the codec. A frame that fails at some step goes through drop, which counts it and
 * returns no bytes.
 */
#include "platform/media_room/frame_cryptor.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kavru::media_room {

namespace {

constexpr std::size_t kOpusClearBytes = 1;
constexpr std::size_t kVp8KeyframeClearBytes = 10;
constexpr std::size_t kVp8DeltaClearBytes = 3;
constexpr std::size_t kVp9KeyframeClearBytes = 10;
constexpr std::size_t kVp9DeltaClearBytes = 3;

// Whether a VP9 frame is a keyframe, from its first byte: frame marker,
// profile (with a reserved bit in profile 3), show-existing-frame, then the
// frame type (0 on a keyframe).
bool vp9Keyframe(uint8_t first) {
    // 0x82 is binary 10000010: marker 2, profile 0, bits 3 and 2 clear, so a keyframe; 0x86 has
    // bit 2 set and is not. In profile 3 both tested bits sit one lower, so 0xB0 is a keyframe.
    if ((first >> 6) != 0x2) return false;
    const int profile = ((first >> 5) & 1) | (((first >> 4) & 1) << 1);
    int bit = profile == 3 ? 2 : 3;  // show-existing-frame
    if ((first >> bit) & 1) return false;
    --bit;
    return ((first >> bit) & 1) == 0;
}

struct FrameCipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~FrameCipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

int intSize(std::size_t size) {
    return static_cast<int>(size);
}

// AES-256-GCM over `in` with `ad` authenticated; writes the ciphertext to
// `out` (same size as `in`) and the tag to `tag`.
bool sealFrame(const SecureBytes& key, std::span<const uint8_t> iv, std::span<const uint8_t> ad,
               std::span<const uint8_t> in, uint8_t* out, uint8_t* tag) {
    FrameCipherCtx c;
    int len = 0;
    // The cipher is chosen without key or IV first, because the IV length has to be set before the
    // IV is loaded.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, intSize(iv.size()), nullptr) != 1) return false;
    if (EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), iv.data()) != 1) return false;
    // A null output marks the bytes as associated data, which GCM takes before the body.
    if (!ad.empty() && EVP_EncryptUpdate(c.ctx, nullptr, &len, ad.data(), intSize(ad.size())) != 1) return false;
    if (!in.empty() && EVP_EncryptUpdate(c.ctx, out, &len, in.data(), intSize(in.size())) != 1) return false;
    if (EVP_EncryptFinal_ex(c.ctx, out + in.size(), &len) != 1) return false;
    // The tag exists only after the final call, which itself writes no bytes in GCM.
    return EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, intSize(kFrameTagSize), tag) == 1;
}

enum class OpenResult { Opened, Refused, CipherFailed };

// Reverses sealFrame. Plaintext is written to `out` before the tag is checked, so the caller must
// discard `out` unless the result is Opened. Refused means the final tag check failed; errors in
// the earlier steps give CipherFailed.
OpenResult openFrame(const SecureBytes& key, std::span<const uint8_t> iv, std::span<const uint8_t> ad,
                     std::span<const uint8_t> in, std::span<const uint8_t> tag, uint8_t* out) {
    FrameCipherCtx c;
    int len = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return OpenResult::CipherFailed;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, intSize(iv.size()), nullptr) != 1)
        return OpenResult::CipherFailed;
    if (EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), iv.data()) != 1) return OpenResult::CipherFailed;
    if (!ad.empty() && EVP_DecryptUpdate(c.ctx, nullptr, &len, ad.data(), intSize(ad.size())) != 1)
        return OpenResult::CipherFailed;
    if (!in.empty() && EVP_DecryptUpdate(c.ctx, out, &len, in.data(), intSize(in.size())) != 1)
        return OpenResult::CipherFailed;
    // The expected tag must be in place before the final call compares it. OpenSSL's control call
    // takes a non-const pointer, hence the cast.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, intSize(tag.size()), const_cast<uint8_t*>(tag.data())) != 1)
        return OpenResult::CipherFailed;
    return EVP_DecryptFinal_ex(c.ctx, out + in.size(), &len) == 1 ? OpenResult::Opened : OpenResult::Refused;
}

void drawIvPrefix(std::array<uint8_t, 8>& prefix) {
    if (RAND_bytes(prefix.data(), intSize(prefix.size())) != 1)
        throw std::runtime_error("no random bytes for the frame IV prefix");
}

}  // namespace

std::size_t frameClearBytes(FrameCodec codec, std::span<const uint8_t> frame) noexcept {
    std::size_t clear = kOpusClearBytes;
    if (codec == FrameCodec::Vp8) {
        // Bit 0 of the VP8 frame tag is clear on a keyframe.
        const bool keyframe = !frame.empty() && (frame[0] & 0x01) == 0;
        clear = keyframe ? kVp8KeyframeClearBytes : kVp8DeltaClearBytes;
    } else if (codec == FrameCodec::Vp9) {
        clear = !frame.empty() && vp9Keyframe(frame[0]) ? kVp9KeyframeClearBytes : kVp9DeltaClearBytes;
    }
    // Keeps the split inside the frame: a two-byte VP8 delta frame is clear as a whole and leaves
    // an empty body, though the tag still covers it.
    return std::min(clear, frame.size());
}

FrameCryptor::FrameCryptor(const FrameKeyProvider& keys, std::string participantIdentity)
    : keys_(keys), identity_(std::move(participantIdentity)) {
    drawIvPrefix(ivPrefix_);
}

std::array<uint8_t, kFrameIvSize> FrameCryptor::nextIv() {
    const std::lock_guard lock(ivMutex_);
    // A prefix is used with counters 0 to UINT32_MAX - 1. If the draw throws, the counter stays at
    // its limit, so the next call tries again instead of reusing an IV.
    if (ivCounter_ == UINT32_MAX) {
        // The counter is spent: a fresh prefix starts a new series.
        drawIvPrefix(ivPrefix_);
        ivCounter_ = 0;
    }
    const uint32_t counter = ivCounter_++;
    std::array<uint8_t, kFrameIvSize> iv{};
    std::copy(ivPrefix_.begin(), ivPrefix_.end(), iv.begin());
    // Big-endian: counter 258 becomes the bytes 0, 0, 1, 2.
    for (std::size_t i = 0; i < 4; ++i) iv[8 + i] = static_cast<uint8_t>(counter >> (8 * (3 - i)));
    return iv;
}

FrameResult FrameCryptor::drop(FrameOutcome outcome) {
    dropped_.fetch_add(1);
    return FrameResult{outcome, {}};
}

FrameResult FrameCryptor::encrypt(FrameCodec codec, std::span<const uint8_t> frame) {
    // Read once, so the key used and the index written to the trailer agree even if setKeyIndex
    // runs meanwhile.
    const int index = keyIndex();
    const auto key = keys_.key(identity_, index);
    if (!key) return drop(FrameOutcome::NoKey);
    std::array<uint8_t, kFrameIvSize> iv{};
    try {
        iv = nextIv();
    } catch (const std::runtime_error&) {
        return drop(FrameOutcome::CipherFailed);
    }

    const std::size_t clear = frameClearBytes(codec, frame);
    const auto header = frame.first(clear);
    const auto body = frame.subspan(clear);
    // A 100-byte Opus frame gives 130 bytes: clear byte 0, ciphertext 1 to 99, tag 100 to 115, IV
    // 116 to 127, IV length 128, key index 129.
    Bytes out(frame.size() + kFrameTrailerSize);
    std::copy(header.begin(), header.end(), out.begin());
    uint8_t* const tag = out.data() + frame.size();
    if (!sealFrame(*key, iv, header, body, out.data() + clear, tag)) return drop(FrameOutcome::CipherFailed);
    std::copy(iv.begin(), iv.end(), tag + kFrameTagSize);
    out[out.size() - 2] = static_cast<uint8_t>(kFrameIvSize);
    out[out.size() - 1] = static_cast<uint8_t>(index);
    return FrameResult{FrameOutcome::Ok, std::move(out)};
}

FrameResult FrameCryptor::decrypt(FrameCodec codec, std::span<const uint8_t> frame) {
    if (frame.size() < kFrameTrailerSize) return drop(FrameOutcome::Truncated);
    const std::size_t sealedSize = frame.size() - kFrameTrailerSize;
    const uint8_t ivLength = frame[frame.size() - 2];
    const uint8_t index = frame[frame.size() - 1];
    if (ivLength != kFrameIvSize || index >= kFrameKeyRingSize) return drop(FrameOutcome::Malformed);
    const auto key = keys_.key(identity_, index);
    if (!key) return drop(FrameOutcome::NoKey);

    const auto sealed = frame.first(sealedSize);
    // The first byte travels in the clear and the sealed part has the original frame's size, so
    // the same codec gives the same split as in encrypt.
    const std::size_t clear = frameClearBytes(codec, sealed);
    const auto header = sealed.first(clear);
    const auto body = sealed.subspan(clear);
    const auto tag = frame.subspan(sealedSize, kFrameTagSize);
    const auto iv = frame.subspan(sealedSize + kFrameTagSize, kFrameIvSize);

    Bytes out(sealedSize);
    std::copy(header.begin(), header.end(), out.begin());
    switch (openFrame(*key, iv, header, body, tag, out.data() + clear)) {
    case OpenResult::Opened:
        return FrameResult{FrameOutcome::Ok, std::move(out)};
    case OpenResult::Refused:
        // openFrame has already written unauthenticated plaintext here, so it is wiped before the
        // drop.
        secureWipe(out);
        return drop(FrameOutcome::FailedToOpen);
    case OpenResult::CipherFailed:
        secureWipe(out);
        return drop(FrameOutcome::CipherFailed);
    }
    return drop(FrameOutcome::CipherFailed);
}

}  // namespace kavru::media_room
