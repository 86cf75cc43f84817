/*
 * Reads the user id, then the device id, one wait after the other, leaving a field empty when
 * nothing is stored for it.
 */
#include "core/crypto/ports/services.h"

namespace kavru::crypto {

QCoro::Task<SignedInIds> signedInIdsOf(SignedInDevice& device) {
    auto readingUser = device.getUserId();
    const std::optional<QString> user = co_await std::move(readingUser);
    auto readingDevice = device.getDeviceId();
    const std::optional<int64_t> stored = co_await std::move(readingDevice);
    SignedInIds ids;
    if (user) ids.userId = user->toStdString();
    if (stored) ids.deviceId = deviceIdFrom(*stored);
    co_return ids;
}

}  // namespace kavru::crypto
