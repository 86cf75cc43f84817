/*
 * Converts between strings and byte vectors and provides an owning buffer that zeroes its memory
 * before giving it up. Destruction and move assignment both go through clear(), which leaves a
 * null pointer and size 0. A moved-from buffer ends in that same state, so clearing it again does
 * nothing.
 */
#include "base/bytes/bytes.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavru {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string stringOf(std::span<const uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void secureWipe(std::span<uint8_t> memory) noexcept {
    if (!memory.empty()) {
        sodium_memzero(memory.data(), memory.size());
    }
}

// resize() up to the capacity cannot reallocate, so the wipe hits the block that held the secret:
// 3 live bytes in a capacity of 8 means 8 bytes zeroed.
void secureWipe(Bytes& bytes) noexcept {
    // Wipe the whole allocation, not only the live part.
    bytes.resize(bytes.capacity());
    secureWipe(std::span<uint8_t>(bytes));
    bytes.clear();
    bytes.shrink_to_fit();
}

SecureBytes::SecureBytes(std::size_t size) : data_(size ? std::make_unique<uint8_t[]>(size) : nullptr), size_(size) {}

SecureBytes::SecureBytes(std::span<const uint8_t> bytes) : SecureBytes(bytes.size()) {
    if (size_) {
        std::memcpy(data_.get(), bytes.data(), size_);
    }
}

SecureBytes SecureBytes::adopt(Bytes&& bytes) {
    SecureBytes out{std::span<const uint8_t>(bytes)};
    secureWipe(bytes);
    return out;
}

SecureBytes::~SecureBytes() {
    clear();
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBytes SecureBytes::clone() const {
    return SecureBytes(span());
}

void SecureBytes::clear() noexcept {
    if (data_) {
        // Needs the old size_, so the size is reset last.
        sodium_memzero(data_.get(), size_);
        data_.reset();
    }
    size_ = 0;
}

bool SecureBytes::equals(std::span<const uint8_t> other) const noexcept {
    if (other.size() != size_) {
        return false;
    }
    if (size_ == 0) {
        return true;
    }
    return sodium_memcmp(data_.get(), other.data(), size_) == 0;
}

}  // namespace kavru
