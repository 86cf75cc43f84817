#pragma once

#include "core/network/account_api.h"

#include <optional>

namespace kavru::account {

// What the device list shows.
struct DeviceListState {
    bool loading = true;
    bool failed = false;
    // The devices in display order (current first, then oldest first).
    std::optional<DeviceListing> listing;
    // A revoke of another device runs.
    bool revoking = false;
    // The session controller is signing this device out.
    bool signingOut = false;

    bool busy() const { return revoking || signingOut; }
};

// How one revoke of another device ended.
struct RevokeOutcome {
    DeviceRow device;
    bool ok = false;
};

}  // namespace kavru::account
