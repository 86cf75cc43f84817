#pragma once

// The encryption layer's ports over the services of the other areas: the
// keychain secret store and the signed-in device (settings), and the key and
// device endpoints (network).

#include "core/crypto/device_key_manager.h"
#include "core/crypto/key_bundle.h"
#include "core/crypto/ports/services.h"
#include "core/network/account_api.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/token_storage.h"

namespace kavru::crypto {

class KeychainSecretsPort final : public SecretsStore {
public:
    explicit KeychainSecretsPort(kavru::SecretsStore& store) : store_(store) {}
    QCoro::Task<std::optional<std::string>> read(const std::string& key) override;
    QCoro::Task<void> write(const std::string& key, const std::string& value) override;
    QCoro::Task<void> remove(const std::string& key) override;

private:
    kavru::SecretsStore& store_;
};

class SignedInDevicePort final : public SignedInDevice {
public:
    explicit SignedInDevicePort(kavru::SignedInDevice& device) : device_(device) {}
    QCoro::Task<std::optional<std::string>> userId() override;
    QCoro::Task<std::optional<uint32_t>> deviceId() override;

private:
    kavru::SignedInDevice& device_;
};

class KeyApiPort final : public KeyApi {
public:
    explicit KeyApiPort(const kavru::KeyApi& api) : api_(api) {}
    QCoro::Task<PrekeyCounts> prekeyCounts() override;
    QCoro::Task<void> uploadBundle(const std::optional<std::pair<Prekey, Prekey>>& weeklyPair,
                                   const std::vector<Prekey>& prekeys, const std::vector<Prekey>& pqPrekeys) override;
    QCoro::Task<KeyBundle> fetchBundle(const std::string& userId, uint32_t deviceId) override;

private:
    const kavru::KeyApi& api_;
};

class DeviceApiPort final : public DeviceApi {
public:
    explicit DeviceApiPort(const kavru::DeviceApi& api) : api_(api) {}
    QCoro::Task<std::vector<DeviceInfo>> listDevices(const std::string& userId) override;

private:
    const kavru::DeviceApi& api_;
};

// The signed-in device's keys in the service's form: a new identity and
// weekly pair for a registration or sign-in (made before the service is
// called), and their acceptance once the service took them.
QCoro::Task<std::pair<kavru::IdentityKey, kavru::WeeklyPrekeys>> newDeviceKeys(DeviceKeyManager& keys);
QCoro::Task<void> deviceKeysAccepted(DeviceKeyManager& keys, kavru::WeeklyPrekeys weekly);

}  // namespace kavru::crypto
