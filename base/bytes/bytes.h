#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavru {

// Plain byte buffer for anything that is not secret.
using Bytes = std::vector<uint8_t>;

// The bytes of a string, and the string made of bytes (no encoding applied).
Bytes bytesOf(std::string_view text);
std::string stringOf(std::span<const uint8_t> bytes);

// Overwrites memory with zeros in a way the optimiser cannot drop.
void secureWipe(std::span<uint8_t> memory) noexcept;
// Wipes and empties a plain buffer that held a secret for a moment.
void secureWipe(Bytes& bytes) noexcept;

// An owned buffer for key material. The bytes are wiped when the buffer is
// released (destruction, assignment, clear()); moving hands the one buffer
// over without leaving a copy behind. Copies are explicit (clone()).
class SecureBytes {
public:
    SecureBytes() noexcept = default;
    // A zero-filled buffer of the given size.
    explicit SecureBytes(std::size_t size);
    // A copy of the given bytes.
    explicit SecureBytes(std::span<const uint8_t> bytes);
    // Takes the bytes of a plain buffer and wipes the plain buffer.
    static SecureBytes adopt(Bytes&& bytes);

    ~SecureBytes();
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    SecureBytes clone() const;
    // Wipes and empties the buffer.
    void clear() noexcept;

    uint8_t* data() noexcept { return data_.get(); }
    const uint8_t* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::span<uint8_t> span() noexcept { return {data_.get(), size_}; }
    std::span<const uint8_t> span() const noexcept { return {data_.get(), size_}; }
    uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
    const uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Constant-time comparison of contents (sizes are not secret).
    bool equals(std::span<const uint8_t> other) const noexcept;
    friend bool operator==(const SecureBytes& a, const SecureBytes& b) noexcept { return a.equals(b.span()); }

private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace kavru
