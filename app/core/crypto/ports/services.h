#pragma once

// What the encryption layer calls up to, in the shape it needs it: the
// sightings of new devices and the kind of a message scope. Below it, it
// uses the settings' SecretsStore and SignedInDevice and the network's KeyApi
// and DeviceApi directly.

#include "core/model/device_address.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/token_storage.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>

namespace kavru::crypto {

// The signed-in user and device as this layer names them: none when nobody
// is signed in, and no device when the stored id is not a device id.
struct SignedInIds {
    std::optional<std::string> userId;
    std::optional<uint32_t> deviceId;
};
QCoro::Task<SignedInIds> signedInIdsOf(SignedInDevice& device);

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
