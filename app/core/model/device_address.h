#pragma once

// Users and their devices as every layer names them: a user id is the
// service's text id, a device id an unsigned 32-bit number. Numbers that
// arrive from the wire or a stored row are range-checked before they become
// a device id.

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kavru {

using UserId = QString;
using DeviceId = uint32_t;

// The device id a wire or stored number names; none when out of range.
std::optional<DeviceId> deviceIdFrom(int64_t number);

// One device of one user.
struct DeviceAddress {
    UserId userId;
    DeviceId deviceId = 0;

    bool operator==(const DeviceAddress&) const = default;
    std::strong_ordering operator<=>(const DeviceAddress& other) const;
    QString toString() const;  // "<user>/<device>"
};

// A device the service no longer knows (its key bundle answered 404, or a
// send named it). Carries the address, so only that user's device list is
// read again.
class DeviceGone : public std::runtime_error {
public:
    explicit DeviceGone(DeviceAddress address);
    DeviceGone(UserId userId, DeviceId deviceId) : DeviceGone(DeviceAddress{std::move(userId), deviceId}) {}
    const DeviceAddress& address() const noexcept { return address_; }
    const UserId& userId() const noexcept { return address_.userId; }
    DeviceId deviceId() const noexcept { return address_.deviceId; }
    QString toString() const { return QString::fromUtf8(what()); }

private:
    DeviceAddress address_;
};

}  // namespace kavru
