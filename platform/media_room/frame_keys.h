#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/bytes/bytes.h"

namespace kavru::media_room {

// Key indexes 0 to 15 per participant.
inline constexpr int kFrameKeyRingSize = 16;
// Frame keys are AES-256 keys.
inline constexpr std::size_t kFrameKeySize = 32;

// The key index of a key version: its low four bits. Version 16 reuses index
// 0 and so replaces the key stored there.
constexpr int frameKeyIndexFor(uint64_t keyVersion) noexcept {
    return static_cast<int>(keyVersion & (kFrameKeyRingSize - 1));
}

// The frame keys of one room: per participant identity a ring of sixteen
// keys and the latest index set. Keys are set from the event loop and read
// by cryptors on media threads, so every access is locked and readers get a
// shared handle that stays valid when the slot is replaced meanwhile.
class FrameKeyProvider {
public:
    // Stores the key for that identity and index and makes the index the
    // identity's latest. Throws std::invalid_argument for an index outside
    // the ring or a key that is not 32 bytes long.
    void setKey(SecureBytes key, int keyIndex, const std::string& identity);

    // The key stored for the identity at that index, or null.
    std::shared_ptr<const SecureBytes> key(const std::string& identity, int keyIndex) const;
    // The latest index set for the identity, if any key was set.
    std::optional<int> latestIndex(const std::string& identity) const;

private:
    struct Ring {
        std::array<std::shared_ptr<const SecureBytes>, kFrameKeyRingSize> keys;
        int latest = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Ring> rings_;
};

}  // namespace kavru::media_room
