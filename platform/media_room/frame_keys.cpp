/*
 * Keeps a map from participant identity to key ring, which setKey alone fills and the two const
 * lookups search under the same mutex without adding entries.
 */
#include "platform/media_room/frame_keys.h"

#include <stdexcept>

namespace kavru::media_room {

void FrameKeyProvider::setKey(SecureBytes key, int keyIndex, const std::string& identity) {
    if (keyIndex < 0 || keyIndex >= kFrameKeyRingSize) throw std::invalid_argument("frame key index out of range");
    if (key.size() != kFrameKeySize) throw std::invalid_argument("a frame key is 32 bytes long");
    auto stored = std::make_shared<const SecureBytes>(std::move(key));
    const std::lock_guard lock(mutex_);
    Ring& ring = rings_[identity];
    ring.keys[static_cast<std::size_t>(keyIndex)] = std::move(stored);
    // The last key set wins, not the highest index: setting index 5 and then 2 leaves 2 as the
    // latest, which suits indexes that wrap after 15.
    ring.latest = keyIndex;
}

std::shared_ptr<const SecureBytes> FrameKeyProvider::key(const std::string& identity, int keyIndex) const {
    if (keyIndex < 0 || keyIndex >= kFrameKeyRingSize) return nullptr;
    const std::lock_guard lock(mutex_);
    const auto it = rings_.find(identity);
    if (it == rings_.end()) return nullptr;
    // Still null when the ring exists but nothing was set at this index.
    return it->second.keys[static_cast<std::size_t>(keyIndex)];
}

std::optional<int> FrameKeyProvider::latestIndex(const std::string& identity) const {
    const std::lock_guard lock(mutex_);
    const auto it = rings_.find(identity);
    if (it == rings_.end()) return std::nullopt;
    return it->second.latest;
}

}  // namespace kavru::media_room
