#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>

namespace kavru {

// Why a keychain call failed. `unavailable` means there is no store to talk
// to at all (no Secret Service on the session bus, no D-Bus session).
enum class KeychainErrorKind { unavailable, accessDenied, corrupt, io, other };

// A keychain read, write or delete that failed. The message names the
// operation and the key, never the value.
class KeychainError : public std::runtime_error {
public:
    KeychainError(KeychainErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    KeychainErrorKind kind() const noexcept { return kind_; }

private:
    KeychainErrorKind kind_;
};

// The one place small secrets and preferences live between runs: one string
// item per key, all under the application's service name. Each call goes to
// the store at once and is awaited; nothing is cached in front of it.
// Failures are thrown as KeychainError.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // The string stored under `key`, or nothing when there is no item.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or replaces the item.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the item; removing a missing item is not an error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The service name every item of the application is stored under.
inline constexpr const char* kKeychainServiceName = "kavru";

}  // namespace kavru
