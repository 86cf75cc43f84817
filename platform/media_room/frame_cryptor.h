#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "base/bytes/bytes.h"
#include "platform/media_room/frame_keys.h"

namespace kavru::media_room {

enum class FrameCodec { Opus, Vp8, Vp9 };

// Encrypted frame: clear header | ciphertext | tag | IV | IV length | key index.
inline constexpr std::size_t kFrameTagSize = 16;
inline constexpr std::size_t kFrameIvSize = 12;
inline constexpr std::size_t kFrameTrailerSize = kFrameTagSize + kFrameIvSize + 2;

// How many leading bytes of a frame stay in the clear (and are authenticated
// as associated data): one for Opus; for VP8 ten on a keyframe (its frame
// tag, start code and size) and three otherwise; for VP9 ten on a keyframe
// (its uncompressed header up to the frame size, in every profile, which
// the packetiser reads) and three otherwise. A shorter frame is clear as a
// whole.
std::size_t frameClearBytes(FrameCodec codec, std::span<const uint8_t> frame) noexcept;

enum class FrameOutcome {
    Ok,
    NoKey,         // no key at the cryptor's or the frame's index
    Truncated,     // shorter than its trailer
    Malformed,     // IV length or key index out of place
    FailedToOpen,  // authentication failed
    CipherFailed,  // the cipher itself refused
};

struct FrameResult {
    FrameOutcome outcome = FrameOutcome::Ok;
    Bytes frame;  // the encrypted or decrypted frame; empty when dropped
    bool ok() const noexcept { return outcome == FrameOutcome::Ok; }
};

// The cryptor of one sender or receiver, for one participant of a room.
// Frames it cannot handle are dropped and counted, never passed on in the
// clear. Each cryptor draws a random IV prefix and counts frames after it,
// so IVs do not repeat under one key across a sender's tracks and restarts.
class FrameCryptor {
public:
    // Throws std::runtime_error when no random IV prefix can be drawn.
    FrameCryptor(const FrameKeyProvider& keys, std::string participantIdentity);

    // The index new frames are encrypted under.
    void setKeyIndex(int keyIndex) noexcept { keyIndex_.store(keyIndex); }
    int keyIndex() const noexcept { return keyIndex_.load(); }
    const std::string& participantIdentity() const noexcept { return identity_; }

    FrameResult encrypt(FrameCodec codec, std::span<const uint8_t> frame);
    FrameResult decrypt(FrameCodec codec, std::span<const uint8_t> frame);

    // Frames dropped by encrypt or decrypt.
    uint64_t droppedFrames() const noexcept { return dropped_.load(); }

private:
    FrameResult drop(FrameOutcome outcome);
    std::array<uint8_t, kFrameIvSize> nextIv();

    const FrameKeyProvider& keys_;
    const std::string identity_;
    std::atomic<int> keyIndex_{0};
    std::atomic<uint64_t> dropped_{0};
    std::mutex ivMutex_;
    std::array<uint8_t, 8> ivPrefix_{};
    uint32_t ivCounter_ = 0;
};

}  // namespace kavru::media_room
