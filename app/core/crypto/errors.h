#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kavru::crypto {

// Refused cryptographic input from outside. The reason is a short lower-case
// ASCII word; what() is "StrictCheckRefused(<reason>)".
class StrictCheckRefused : public std::runtime_error {
public:
    explicit StrictCheckRefused(std::string reason)
        : std::runtime_error("StrictCheckRefused(" + reason + ")"), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

protected:
    StrictCheckRefused(std::string reason, const std::string& text)
        : std::runtime_error(text), reason_(std::move(reason)) {}

private:
    std::string reason_;
};

// A peer presented identity keys other than the ones pinned for it.
class KeyPinRefused : public StrictCheckRefused {
public:
    KeyPinRefused(std::string userId, uint32_t deviceId)
        : StrictCheckRefused("pin", "KeyPinRefused(" + userId + " device " + std::to_string(deviceId) + ")"),
          userId_(std::move(userId)),
          deviceId_(deviceId) {}
    const std::string& userId() const noexcept { return userId_; }
    uint32_t deviceId() const noexcept { return deviceId_; }

private:
    std::string userId_;
    uint32_t deviceId_;
};

// A sender-key hand-out could not be opened; innerReason() says why.
class KeyHandOutRefused : public StrictCheckRefused {
public:
    explicit KeyHandOutRefused(std::string inner)
        : StrictCheckRefused("key-hand-out", "KeyHandOutRefused(" + inner + ")"), inner_(std::move(inner)) {}
    const std::string& innerReason() const noexcept { return inner_; }

private:
    std::string inner_;
};

// Our own material had the wrong shape (a programming error, not an attack).
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string name, const std::string& message)
        : std::invalid_argument(name + ": " + message), name_(std::move(name)), message_(message) {}
    const std::string& name() const noexcept { return name_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::string name_;
    std::string message_;
};

// Text that should have a fixed format did not ("not a UUID").
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation that cannot run in the current state.
class CryptoStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse(const char* reason) {
    throw StrictCheckRefused(reason);
}

}  // namespace kavru::crypto
