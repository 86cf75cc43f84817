#include "core/model/device_address.h"

#include <limits>
#include <utility>

namespace kavru {

std::optional<DeviceId> deviceIdFrom(int64_t number) {
    if (number < 0 || number > int64_t(std::numeric_limits<DeviceId>::max())) return std::nullopt;
    return static_cast<DeviceId>(number);
}

std::strong_ordering DeviceAddress::operator<=>(const DeviceAddress& other) const {
    if (const int c = QString::compare(userId, other.userId); c != 0) {
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return deviceId <=> other.deviceId;
}

QString DeviceAddress::toString() const {
    return QStringLiteral("%1/%2").arg(userId).arg(deviceId);
}

DeviceGone::DeviceGone(DeviceAddress address)
    : std::runtime_error(QStringLiteral("DeviceGone(%1)").arg(address.toString()).toStdString()),
      address_(std::move(address)) {}

}  // namespace kavru
