#pragma once

// The new-device watch as the encryption layer sees it: every opened
// pairwise ciphertext reports its sending device.

#include "core/crypto/ports/services.h"
#include "core/sync/devices/device_sightings.h"

namespace kavru::sync {

class CryptoDeviceSightings : public crypto::DeviceSightings {
public:
    explicit CryptoDeviceSightings(NewDeviceWatch& watch) : watch_(watch) {}
    QCoro::Task<void> sawDevice(const std::string& userId, uint32_t deviceId) override {
        co_await watch_.sawDevice(QString::fromStdString(userId), static_cast<int64_t>(deviceId));
    }

private:
    NewDeviceWatch& watch_;
};

}  // namespace kavru::sync
