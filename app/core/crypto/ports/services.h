#pragma once

// The neighbouring services the encryption layer calls, in the shape it needs
// them. Adapters over KeychainSecrets, TokenStorage, KeyApi, DeviceApi,
// NewDeviceWatch and MessageScopeResolver implement these.

#include "base/bytes/bytes.h"
#include "core/model/device_address.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavru::crypto {

struct KeyBundle;
struct Prekey;

// Keychain items (texts).
class SecretsStore {
public:
    virtual ~SecretsStore() = default;
    virtual QCoro::Task<std::optional<std::string>> read(const std::string& key) = 0;
    virtual QCoro::Task<void> write(const std::string& key, const std::string& value) = 0;
    virtual QCoro::Task<void> remove(const std::string& key) = 0;
};

// The signed-in user and device (TokenStorage).
class SignedInDevice {
public:
    virtual ~SignedInDevice() = default;
    virtual QCoro::Task<std::optional<std::string>> userId() = 0;
    virtual QCoro::Task<std::optional<uint32_t>> deviceId() = 0;
};

// A refusal of the service that names its error code.
class KeyApiError : public std::runtime_error {
public:
    KeyApiError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }

private:
    std::string code_;
};

struct PrekeyCounts {
    int classic = 0;
    int postQuantum = 0;
};

// The key endpoints of the service.
class KeyApi {
public:
    virtual ~KeyApi() = default;
    virtual QCoro::Task<PrekeyCounts> prekeyCounts() = 0;
    // POST "/v1/keys/bundle": the weekly pair when given, and the two lists.
    virtual QCoro::Task<void> uploadBundle(const std::optional<std::pair<Prekey, Prekey>>& weeklyPair,
                                           const std::vector<Prekey>& prekeys,
                                           const std::vector<Prekey>& pqPrekeys) = 0;
    // GET "/v1/keys/bundle/<user>/<device>"; a 404 raises DeviceGone.
    virtual QCoro::Task<KeyBundle> fetchBundle(const std::string& userId, uint32_t deviceId) = 0;
};

struct DeviceInfo {
    uint32_t deviceId = 0;
};

class DeviceApi {
public:
    virtual ~DeviceApi() = default;
    virtual QCoro::Task<std::vector<DeviceInfo>> listDevices(const std::string& userId) = 0;
};

// New-device notices learn of every device a message came from.
class DeviceSightings {
public:
    virtual ~DeviceSightings() = default;
    virtual QCoro::Task<void> sawDevice(const std::string& userId, uint32_t deviceId) = 0;
};

enum class ScopeKind { direct, group, secret };

// Resolves a scope id (conversation or channel) to its kind; none when unknown.
// Called on the loop, before a transaction.
class ScopeResolver {
public:
    virtual ~ScopeResolver() = default;
    virtual std::optional<ScopeKind> kindOf(const std::string& scopeId) = 0;
};

}  // namespace kavru::crypto
