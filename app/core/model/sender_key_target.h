#pragma once

// One device a sender-key message or change is addressed to. `keyHandOut`
// is set for a device that receives the sender key with this message: the
// standard Base64 of the sealed hand-out.

#include "base/json/json.h"
#include "core/model/device_address.h"

#include <optional>

namespace kavru {

struct SenderKeyTarget {
    UserId userId;
    DeviceId deviceId = 0;
    std::optional<QString> keyHandOut;

    bool operator==(const SenderKeyTarget&) const = default;
    DeviceAddress address() const { return DeviceAddress{userId, deviceId}; }
    // {"user_id", "device_id"[, "key_hand_out"]}
    Json toJson() const;
};

}  // namespace kavru
